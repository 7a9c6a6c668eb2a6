#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"
#include "desktop/app.h"
#include "desktop/links/table.h"
#include "desktop/settings/settings.h"

namespace corvessa::desktop::commands {

namespace json = base::json;

// Everything the settings and about screens show, written with every key
// present.
struct AppInfo {
  std::string version;
  // "it", "en", or "system" to follow the system.
  std::string language;
  std::optional<std::string> server_url;
  std::optional<std::string> email;
  std::optional<std::string> local_root;
  std::optional<std::string> last_server_url;
  bool autostart = false;
  // Of the release a check prepared for installing.
  std::optional<std::string> update_version;
  std::string device_name;
  // "stable" or "beta".
  std::string channel;
  bool notifications = true;
  std::string proxy_mode;
  // Never with a user name or a password.
  std::optional<std::string> proxy_url;
  links::Links links;
  std::string theme;
  std::uint64_t bandwidth_up_kbps = 0;
  std::uint64_t bandwidth_down_kbps = 0;
  std::optional<std::string> proxy_host;
  std::optional<std::uint16_t> proxy_port;
  std::optional<std::string> proxy_user;
  // The keyring holds a proxy password; the password itself stays there.
  bool proxy_has_password = false;
  bool notify_shares = true;
  bool notify_revoked = true;
  bool notify_conflicts = true;
  bool notify_errors = true;
  // Only while the snooze lasts.
  std::optional<std::int64_t> notify_snooze_until_ms;
  bool welcome_shown = true;
  bool wiped = false;
  std::optional<std::int64_t> share_review_dismissed_ms;
  std::string os;
  bool tray_available = false;
  bool keychain_missing = false;
  // "deb", "rpm" or "appimage".
  std::optional<std::string> linux_package;
  // Always absent.
  std::optional<std::string> preview;

  static constexpr std::string_view kName = "AppInfo";
  static constexpr auto kFields = json::fields(
      json::required(&AppInfo::version, "version"), json::required(&AppInfo::language, "language"),
      json::optional(&AppInfo::server_url, "server_url"), json::optional(&AppInfo::email, "email"),
      json::optional(&AppInfo::local_root, "local_root"),
      json::optional(&AppInfo::last_server_url, "last_server_url"),
      json::required(&AppInfo::autostart, "autostart"),
      json::optional(&AppInfo::update_version, "update_version"),
      json::required(&AppInfo::device_name, "device_name"),
      json::required(&AppInfo::channel, "channel"),
      json::required(&AppInfo::notifications, "notifications"),
      json::required(&AppInfo::proxy_mode, "proxy_mode"),
      json::optional(&AppInfo::proxy_url, "proxy_url"), json::required(&AppInfo::links, "links"),
      json::required(&AppInfo::theme, "theme"),
      json::required(&AppInfo::bandwidth_up_kbps, "bandwidth_up_kbps"),
      json::required(&AppInfo::bandwidth_down_kbps, "bandwidth_down_kbps"),
      json::optional(&AppInfo::proxy_host, "proxy_host"),
      json::optional(&AppInfo::proxy_port, "proxy_port"),
      json::optional(&AppInfo::proxy_user, "proxy_user"),
      json::required(&AppInfo::proxy_has_password, "proxy_has_password"),
      json::required(&AppInfo::notify_shares, "notify_shares"),
      json::required(&AppInfo::notify_revoked, "notify_revoked"),
      json::required(&AppInfo::notify_conflicts, "notify_conflicts"),
      json::required(&AppInfo::notify_errors, "notify_errors"),
      json::optional(&AppInfo::notify_snooze_until_ms, "notify_snooze_until_ms"),
      json::required(&AppInfo::welcome_shown, "welcome_shown"),
      json::required(&AppInfo::wiped, "wiped"),
      json::optional(&AppInfo::share_review_dismissed_ms, "share_review_dismissed_ms"),
      json::required(&AppInfo::os, "os"),
      json::required(&AppInfo::tray_available, "tray_available"),
      json::required(&AppInfo::keychain_missing, "keychain_missing"),
      json::optional(&AppInfo::linux_package, "linux_package"),
      json::optional(&AppInfo::preview, "preview"));
};

// "beta" when the settings choose the beta channel, else "stable".
std::string_view channel_text(const settings::Settings& settings);

// Asks the settings (creating the device identifier on first use), the
// autostart entry, the prepared update, the keyring in manual proxy mode and
// this computer. Never fails: what cannot be told reads as its default.
AppInfo current_app_info(App& app);

}  // namespace corvessa::desktop::commands
