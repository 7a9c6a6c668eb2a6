#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// Legal pages, password reset, sign-out and the keyring.
namespace corvessa::desktop::commands {

Answer legal_pages(CommandContext& context, const Args& args);
Answer open_legal_page(CommandContext& context, const Args& args);
Answer open_legal_acceptance(CommandContext& context, const Args& args);
Answer logout(CommandContext& context, const Args& args);
Answer keychain_status(CommandContext& context, const Args& args);
Answer keychain_fix(CommandContext& context, const Args& args);
Answer open_password_reset(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
