#include "desktop/commands/autostart.h"

#include "desktop/linux/autostart.h"

namespace corvessa::desktop::commands {

void set_autostart_impl(App& app, bool enabled) {
  const std::optional<linux::AutostartEntry> entry = linux::AutostartEntry::of_session(*app.paths);
  if (!entry) return;
  if (enabled) {
    (void)entry->enable();
    linux::refresh_autostart(app);
  } else {
    (void)entry->disable();
  }
}

bool autostart_enabled(const App& app) {
  const std::optional<linux::AutostartEntry> entry = linux::AutostartEntry::of_session(*app.paths);
  return entry && entry->enabled();
}

Answer set_autostart(CommandContext& context, const Args& args) {
  set_autostart_impl(*context.app, args.get<bool>("enabled"));
  return Answer::success(autostart_enabled(*context.app));
}

}  // namespace corvessa::desktop::commands
