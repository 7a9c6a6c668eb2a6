#include "desktop/commands/preferences.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer app_info(CommandContext&, const Args&) { return not_built(); }
Answer set_language(CommandContext&, const Args&) { return not_built(); }
Answer set_theme(CommandContext&, const Args&) { return not_built(); }
Answer set_notifications(CommandContext&, const Args&) { return not_built(); }
Answer set_notify_prefs(CommandContext&, const Args&) { return not_built(); }
Answer snooze_notifications(CommandContext&, const Args&) { return not_built(); }
Answer set_welcome_shown(CommandContext&, const Args&) { return not_built(); }
Answer dismiss_share_review(CommandContext&, const Args&) { return not_built(); }
Answer set_bandwidth(CommandContext&, const Args&) { return not_built(); }
Answer set_proxy(CommandContext&, const Args&) { return not_built(); }
Answer set_proxy_manual(CommandContext&, const Args&) { return not_built(); }
Answer test_connection(CommandContext&, const Args&) { return not_built(); }
Answer test_notification(CommandContext&, const Args&) { return not_built(); }
Answer quit_app(CommandContext&, const Args&) { return not_built(); }
Answer open_settings(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
