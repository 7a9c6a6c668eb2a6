#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// Application information and the preferences.
namespace corvessa::desktop::commands {

Answer app_info(CommandContext& context, const Args& args);
Answer set_language(CommandContext& context, const Args& args);
Answer set_theme(CommandContext& context, const Args& args);
Answer set_notifications(CommandContext& context, const Args& args);
Answer set_notify_prefs(CommandContext& context, const Args& args);
Answer snooze_notifications(CommandContext& context, const Args& args);
Answer set_welcome_shown(CommandContext& context, const Args& args);
Answer dismiss_share_review(CommandContext& context, const Args& args);
Answer set_bandwidth(CommandContext& context, const Args& args);
Answer set_proxy(CommandContext& context, const Args& args);
Answer set_proxy_manual(CommandContext& context, const Args& args);
Answer test_connection(CommandContext& context, const Args& args);
Answer test_notification(CommandContext& context, const Args& args);
Answer quit_app(CommandContext& context, const Args& args);
Answer open_settings(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
