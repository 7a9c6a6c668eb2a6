#include "desktop/commands/app_info.h"

#include <cstdlib>

#include "desktop/bridge/config.h"
#include "desktop/bridge/start.h"
#include "desktop/commands/proxy_forms.h"
#include "desktop/wall_ms.h"
#include "desktop/linux/autostart.h"
#include "desktop/start/app_config.h"
#include "desktop/start/package_kind.h"
#include "desktop/update/channel.h"
#include "desktop/update/prepared_update.h"

namespace corvessa::desktop::commands {
namespace {

bool has_proxy_password(App& app) {
  const auto secret = app.keyring->get(std::string(app_config::kIdentifier),
                                       std::string(settings::kProxyKeyAccount));
  return secret && *secret && !(*secret)->empty();
}

bool autostart_enabled(App& app) {
  const std::optional<linux::AutostartEntry> entry = linux::AutostartEntry::of_session(*app.paths);
  return entry && entry->enabled();
}

std::optional<std::string> linux_package() {
  switch (start::package_kind()) {
    case start::PackageKind::kDeb:
      return "deb";
    case start::PackageKind::kRpm:
      return "rpm";
    case start::PackageKind::kAppImage:
      return "appimage";
    case start::PackageKind::kUnknown:
      break;
  }
  if (std::getenv("APPIMAGE") != nullptr) return "appimage";
  return std::nullopt;
}

}  // namespace

std::string_view channel_text(const settings::Settings& settings) {
  const bool beta = settings.update_channel &&
                    update::parse_channel(*settings.update_channel) == update::Channel::kBeta;
  return beta ? "beta" : "stable";
}

AppInfo current_app_info(App& app) {
  const settings::Settings s = settings::load(*app.paths);
  AppInfo info;
  info.version = std::string(app_config::kVersion);
  info.language = s.language.value_or("system");
  info.server_url = s.server_url;
  info.email = s.email;
  info.local_root = s.local_root;
  info.last_server_url = s.last_server_url;
  info.autostart = autostart_enabled(app);
  info.update_version = app.state.pending_update.with(
      [](const std::optional<update::PreparedUpdate>& prepared) -> std::optional<std::string> {
        if (!prepared) return std::nullopt;
        return prepared->version;
      });
  // Creates the device identifier on first use, so the channel is read
  // from a fresh load.
  info.device_name = bridge::device_info(app).name;
  info.channel = channel_text(settings::load(*app.paths));
  info.notifications = s.notifications.value_or(true);
  info.proxy_mode = s.proxy_mode.value_or("system");
  if (s.proxy_url) info.proxy_url = without_credentials(*s.proxy_url);
  info.links = links::links(app);
  info.theme = s.theme.value_or("system");
  info.bandwidth_up_kbps = s.bandwidth_up_kbps.value_or(0);
  info.bandwidth_down_kbps = s.bandwidth_down_kbps.value_or(0);
  info.proxy_host = s.proxy_host;
  info.proxy_port = s.proxy_port;
  info.proxy_user = s.proxy_user;
  info.proxy_has_password = s.proxy_mode == "manual" && has_proxy_password(app);
  info.notify_shares = s.notify_shares.value_or(true);
  info.notify_revoked = s.notify_revoked.value_or(true);
  info.notify_conflicts = s.notify_conflicts.value_or(true);
  info.notify_errors = s.notify_errors.value_or(true);
  if (s.notify_snooze_until_ms && *s.notify_snooze_until_ms > wall_ms(*app.clock)) {
    info.notify_snooze_until_ms = s.notify_snooze_until_ms;
  }
  info.welcome_shown = s.welcome_shown.value_or(true);
  info.wiped = s.wiped.value_or(false);
  info.share_review_dismissed_ms = s.share_review_dismissed_ms;
  info.os = std::string(app_config::kSystem);
  info.tray_available = app.tray->available();
  // The service start's own answer, asked once per process.
  info.keychain_missing = bridge::StartParts::standard().secret_service_missing();
  info.linux_package = linux_package();
  return info;
}

}  // namespace corvessa::desktop::commands
