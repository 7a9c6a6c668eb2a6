/*
 * Keeps the tray icon in step with the application. The settings give the language, the
 * application gives a view, and the view gives picture, tooltip and menu, in `create` for the
 * first look and in `refresh` for later ones. Menu choices and clicks come back through the two
 * handlers that `create` hands to the tray.
 */
#include "desktop/tray/icon.h"

#include <cstddef>

#include "desktop/settings/settings.h"
#include "desktop/tray/menu.h"
#include "desktop/tray/on_menu.h"
#include "desktop/tray/panel.h"
#include "desktop/tray/tooltip.h"
#include "desktop/tray/view.h"

namespace corvessa::desktop::tray {
namespace {

ui_text::Lang settings_lang(App& app) {
  // Asked of the settings on each call, so a changed language shows at the next refresh.
  return ui_text::lang_from_setting(settings::load(*app.paths).language);
}

std::size_t attention_count(App& app) {
  return app.state.attention.with([](const auto& attention) { return attention.size(); });
}

}  // namespace

std::expected<void, std::string> create(const std::shared_ptr<App>& handle) {
  App& app = *handle;
  const ui_text::Lang lang = settings_lang(app);
  const TrayView view = current(app, lang);
  TrayLook look{
      .icon = view.icon,
      .tooltip = tooltip(lang, view.text, attention_count(app)),
      .menu = build_menu(app, view, lang),
  };
  // Weak: the handlers live inside the handle's own tray.
  const std::weak_ptr<App> weak = handle;
  return app.tray->create(
      look,
      [weak](std::string_view id) {
        // The locked pointer keeps the application alive until the action returns; once the
        // application is gone the choice is dropped.
        if (const std::shared_ptr<App> app = weak.lock()) on_menu(app, id);
      },
      [weak](const IconRect& icon) {
        if (const std::shared_ptr<App> app = weak.lock()) toggle_panel(*app, icon);
      });
}

void refresh(App& app) {
  Tray& tray = *app.tray;
  if (!tray.created()) {
    // The pages reload all the same: a desktop without a notification area
    // still has them.
    app.events->emit("service-changed");
    return;
  }
  const ui_text::Lang lang = settings_lang(app);
  const TrayView view = current(app, lang);
  tray.set_icon(view.icon);
  tray.set_tooltip(tooltip(lang, view.text, attention_count(app)));
  app.events->emit("service-changed");
  tray.set_menu(build_menu(app, view, lang));
}

}  // namespace corvessa::desktop::tray
