#include "desktop/start/setup.h"

#include <fmt/format.h>

#include <algorithm>

#include "desktop/bridge/proxy.h"
#include "desktop/bridge/start.h"
#include "desktop/bridge/wipe.h"
#include "desktop/linux/activation_token.h"
#include "desktop/linux/autostart.h"
#include "desktop/linux/color_scheme.h"
#include "desktop/linux/raise_or_tell.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/text/ui_text.h"
#include "desktop/tray/icon.h"
#include "desktop/tray/panel.h"
#include "desktop/update/check.h"
#include "desktop/update/daily.h"
#include "desktop/window/main_window.h"
#include "desktop/window_size/window_size.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"

namespace corvessa::desktop::start {
namespace {

constexpr std::string_view kMinimized = "--minimized";

bool has_argument(std::span<const std::string> args, std::string_view wanted) {
  return std::ranges::find(args, wanted) != args.end();
}

bool hidden_start(const App& app, std::span<const std::string> args) {
  return has_argument(args, kMinimized) && settings::load(*app.paths).configured();
}

// Out of sight but still reachable: into the tray, or onto the taskbar when
// the desktop has no notification area.
void put_away_main(App& app) {
  if (app.tray->available()) {
    app.windows->hide(kMainWindow);
  } else {
    app.windows->minimize(kMainWindow);
  }
}

void log_update_mode(bool has_key, bool self_updating) {
  if (!has_key) {
    service::logfile::warn("aggiornamenti automatici disattivati: chiave pubblica non configurata");
  } else if (!self_updating) {
    service::logfile::info(
        "aggiornamenti: pacchetto che si aggiorna a mano, solo avviso delle versioni nuove");
  }
}

}  // namespace

void setup_app(const std::shared_ptr<App>& handle, bool self_updating,
               std::span<const std::string> args) {
  App& app = *handle;
  if (std::optional<std::filesystem::path> data = app.paths->data_dir()) {
    (void)service::logfile::init(*data / "logs");
  }
  service::logfile::info(
      fmt::format("avvio di Corvessa {} ({})", app_config::kVersion, app_config::kSystem));

  // The keyring may hold the proxy's password and take its time to answer.
  bridge::apply_proxy(handle, /*restart=*/false);
  const ui_text::Lang lang = ui_text::lang_from_setting(settings::load(*app.paths).language);
  service::signin::set_accept_language(lang == ui_text::Lang::kIt ? "it" : "en");

  const bool has_key = update::updater_key().has_value();
  update::init_status(app, has_key);
  log_update_mode(has_key, self_updating);
  linux::follow_color_scheme(handle);
  linux::refresh_autostart(app);

  if (!app.tray->available()) {
    service::logfile::warn(
        "nessuna area di notifica nel desktop: la finestra resta l'unico accesso");
  } else if (auto icon = tray::create(handle); !icon) {
    service::logfile::warn(
        fmt::format("icona nella barra di sistema non disponibile: {}", icon.error()));
  }

  // Also without a notification area.
  if (auto panel = tray::create_panel(app); !panel) {
    service::logfile::warn(fmt::format("pannello della barra non disponibile: {}", panel.error()));
  }

  if (const std::optional<update::UpdaterKey> key = update::updater_key()) {
    update::spawn_update_checks(handle, *key);
  }

  // Before the account is read for the hidden start and the service: a wipe
  // that did not finish forgets it.
  bridge::resume_pending_wipe(handle);

  // An autostart shows only the tray; a first start always shows the sign-in.
  if (hidden_start(app, args) && app.windows->exists(kMainWindow)) put_away_main(app);

  bridge::start_from_settings(handle);
}

bool starts_in_tray(App& app, std::span<const std::string> args) {
  return hidden_start(app, args) && app.tray->available();
}

void on_window_event(App& app, std::string_view label, WindowEvent event) {
  if (event == WindowEvent::kMovedOrResized && label == kMainWindow) {
    window_size::track(app);
  } else if (event == WindowEvent::kCloseRequested) {
    if (label == kMainWindow) {
      window_size::save_now(app);
      put_away_main(app);
    } else {
      app.windows->hide(label);
    }
  } else if (event == WindowEvent::kFocusLost && label == kPanelWindow) {
    app.windows->hide(label);
  }
}

void on_second_instance(App& app, std::span<const std::string> args) {
  // An autostart while the program runs changes nothing on screen.
  if (has_argument(args, kMinimized)) return;
  main_window::show(app);
  linux::raise_or_tell(app, linux::token_argument(args));
}

void on_loop_exit(App& app) { window_size::save_now(app); }

}  // namespace corvessa::desktop::start
