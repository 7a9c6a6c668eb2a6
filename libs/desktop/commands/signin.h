#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// Sign-in: probing an archive, password, second factor, stored session and browser.
namespace corvessa::desktop::commands {

Answer check_server(CommandContext& context, const Args& args);
Answer login(CommandContext& context, const Args& args);
Answer verify_two_factor(CommandContext& context, const Args& args);
Answer resume_login(CommandContext& context, const Args& args);
Answer browser_login(CommandContext& context, const Args& args);
Answer cancel_browser_login(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
