#include "desktop/commands/account.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer legal_pages(CommandContext&, const Args&) { return not_built(); }
Answer open_legal_page(CommandContext&, const Args&) { return not_built(); }
Answer open_legal_acceptance(CommandContext&, const Args&) { return not_built(); }
Answer logout(CommandContext&, const Args&) { return not_built(); }
Answer keychain_status(CommandContext&, const Args&) { return not_built(); }
Answer keychain_fix(CommandContext&, const Args&) { return not_built(); }
Answer open_password_reset(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
