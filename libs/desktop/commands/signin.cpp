#include "desktop/commands/signin.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer check_server(CommandContext&, const Args&) { return not_built(); }
Answer login(CommandContext&, const Args&) { return not_built(); }
Answer verify_two_factor(CommandContext&, const Args&) { return not_built(); }
Answer resume_login(CommandContext&, const Args&) { return not_built(); }
Answer browser_login(CommandContext&, const Args&) { return not_built(); }
Answer cancel_browser_login(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
