#include "desktop/commands/trash.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer trash_available(CommandContext&, const Args&) { return not_built(); }
Answer trash_list(CommandContext&, const Args&) { return not_built(); }
Answer trash_restore(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
