#include "desktop/commands/autostart.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer set_autostart(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
