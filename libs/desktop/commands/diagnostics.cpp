#include "desktop/commands/diagnostics.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer diagnostics(CommandContext&, const Args&) { return not_built(); }
Answer save_log(CommandContext&, const Args&) { return not_built(); }
Answer save_diagnostics(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
