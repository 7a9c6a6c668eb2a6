#include "desktop/commands/updates.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer update_status(CommandContext&, const Args&) { return not_built(); }
Answer check_updates(CommandContext&, const Args&) { return not_built(); }
Answer install_update(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
