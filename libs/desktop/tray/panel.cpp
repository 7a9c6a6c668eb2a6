/*
 * Shows, places and hides the panel beside the tray icon. A loss of focus records its time and
 * hides the panel; a click then finds it hidden and uses that time to tell whether it should open
 * again. The place is worked out by `panel_corner` in physical pixels.
 */
#include "desktop/tray/panel.h"

#include <optional>

#include "desktop/settings/settings.h"
#include "desktop/text/ui_text.h"
#include "desktop/tray/placement.h"
#include "desktop/window/main_window.h"

namespace corvessa::desktop::tray {
namespace {

void on_blur(App& app) {
  const std::uint64_t now = app.clock->monotonic_ms();
  app.state.panel_blurred_at.with([&](std::optional<std::uint64_t>& at) { at = now; });
  hide_panel(app);
}

bool just_blurred(App& app) {
  const std::optional<std::uint64_t> at =
      app.state.panel_blurred_at.with([](const std::optional<std::uint64_t>& a) { return a; });
  // 399 ms after the blur still counts as the same click, 400 ms does not; with no blur yet the
  // answer is no.
  return at && app.clock->monotonic_ms() - *at < kBlurClickMs;
}

}  // namespace

std::expected<void, std::string> create_panel(App& app) {
  const ui_text::Lang lang = ui_text::lang_from_setting(settings::load(*app.paths).language);
  // `app` is captured by reference and must be alive whenever the panel loses the focus.
  return app.tray->create_panel(ui_text::tr(lang, "panel.title"), [&app] { on_blur(app); });
}

void hide_panel(App& app) {
  if (app.tray->panel_exists()) app.tray->hide_panel();
}

void toggle_panel(App& app, const IconRect& icon) {
  Tray& tray = *app.tray;
  if (!tray.panel_exists()) {
    main_window::show(app);
    return;
  }
  if (tray.panel_visible()) {
    tray.hide_panel();
    return;
  }
  if (just_blurred(app)) return;

  const double scale = tray.panel_scale().value_or(1.0);
  const IconRect physical = to_physical(icon, scale);
  const std::optional<WorkArea> area = tray.work_area_at(to_pixel(physical.x, physical.y));
  tray.move_panel(panel_corner(physical, scale, area));
  tray.show_panel();
  tray.focus_panel();
}

}  // namespace corvessa::desktop::tray
