#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "desktop/ports/paths.h"
#include "http/proxy.h"
#include "platform/fs_error.h"
#include "service/signin/key_backend.h"

// The user's preferences and the configured account, kept in one JSON file of
// the configuration folder. Nothing is cached: readers load the file when they
// need a value, writers change the whole file through `update`.
namespace corvessa::desktop::settings {

inline constexpr std::string_view kFileName = "impostazioni.json";
// An unreadable file is renamed to its name, this and the milliseconds since
// the epoch before a save replaces it.
inline constexpr std::string_view kUnreadableSuffix = ".illeggibile-";
// The keyring account of the manual proxy's password, under the application
// identifier as service.
inline constexpr std::string_view kProxyKeyAccount = "proxy";
// The message of a save that has no configuration folder to write to.
inline constexpr std::string_view kNoConfigDir = "cartella di configurazione";

struct Account {
  std::string server_url;
  std::string email;
  std::string local_root;

  friend bool operator==(const Account&, const Account&) = default;
};

// Every field may be absent, meaning "not set": each reader applies its own
// default. The fields stand in the order of the file's keys.
struct Settings {
  // "it" or "en"; absent follows the system.
  std::optional<std::string> language;
  std::optional<std::string> device_id;
  std::optional<std::string> server_url;
  std::optional<std::string> email;
  std::optional<std::string> local_root;
  // Survives sign-out and remote wipe.
  std::optional<std::string> last_server_url;
  // The synchronised data was erased by a remote wipe.
  std::optional<bool> wiped;
  std::optional<std::int64_t> share_review_dismissed_ms;
  // Written by no operation of the application, kept by every save.
  std::optional<std::string> update_channel;
  std::optional<std::string> update_site;
  std::optional<bool> notifications;
  // "none", "manual"; anything else is automatic.
  std::optional<std::string> proxy_mode;
  std::optional<std::string> proxy_url;
  // Overrides of the site links; written by no operation of the application.
  std::optional<std::map<std::string, std::string>> links;
  std::optional<std::uint64_t> delete_threshold;
  std::optional<bool> confirm_deletes;
  std::optional<std::vector<std::string>> exclusions;
  // "dark" or "light"; absent follows the system.
  std::optional<std::string> theme;
  // In units of 1,024 bytes per second.
  std::optional<std::uint64_t> bandwidth_up_kbps;
  std::optional<std::uint64_t> bandwidth_down_kbps;
  std::optional<std::string> proxy_host;
  std::optional<std::uint16_t> proxy_port;
  // The password is kept in the keyring, never here.
  std::optional<std::string> proxy_user;
  std::optional<bool> notify_shares;
  std::optional<bool> notify_revoked;
  std::optional<bool> notify_conflicts;
  std::optional<bool> notify_errors;
  std::optional<std::int64_t> notify_snooze_until_ms;
  std::optional<bool> welcome_shown;

  // All of "server_url", "email" and "local_root"; empty texts count.
  std::optional<Account> configured() const;

  // The proxy mode handed to the HTTP layer. Only a manual proxy with a host,
  // a port and a user name asks the keyring, for its password; a keyring that
  // fails gives the proxy without one.
  http::ProxyMode proxy(service::signin::KeyBackend& keyring) const;

  // Pretty JSON with all keys in field order, absent ones as null, and no
  // line feed at the end; none when "local_root" is not UTF-8.
  std::optional<std::string> to_file_text() const;
  // None when the text is no JSON object, repeats a key anywhere, or holds a
  // value of the wrong type or range. Unknown keys are skipped, null is absent.
  static std::optional<Settings> from_file_text(std::string_view text);

  static constexpr std::string_view kName = "Settings";
  static constexpr auto kFields = base::json::fields(
      base::json::optional(&Settings::language, "language"),
      base::json::optional(&Settings::device_id, "device_id"),
      base::json::optional(&Settings::server_url, "server_url"),
      base::json::optional(&Settings::email, "email"),
      base::json::optional(&Settings::local_root, "local_root"),
      base::json::optional(&Settings::last_server_url, "last_server_url"),
      base::json::optional(&Settings::wiped, "wiped"),
      base::json::optional(&Settings::share_review_dismissed_ms, "share_review_dismissed_ms"),
      base::json::optional(&Settings::update_channel, "update_channel"),
      base::json::optional(&Settings::update_site, "update_site"),
      base::json::optional(&Settings::notifications, "notifications"),
      base::json::optional(&Settings::proxy_mode, "proxy_mode"),
      base::json::optional(&Settings::proxy_url, "proxy_url"),
      base::json::optional(&Settings::links, "links"),
      base::json::optional(&Settings::delete_threshold, "delete_threshold"),
      base::json::optional(&Settings::confirm_deletes, "confirm_deletes"),
      base::json::optional(&Settings::exclusions, "exclusions"),
      base::json::optional(&Settings::theme, "theme"),
      base::json::optional(&Settings::bandwidth_up_kbps, "bandwidth_up_kbps"),
      base::json::optional(&Settings::bandwidth_down_kbps, "bandwidth_down_kbps"),
      base::json::optional(&Settings::proxy_host, "proxy_host"),
      base::json::optional(&Settings::proxy_port, "proxy_port"),
      base::json::optional(&Settings::proxy_user, "proxy_user"),
      base::json::optional(&Settings::notify_shares, "notify_shares"),
      base::json::optional(&Settings::notify_revoked, "notify_revoked"),
      base::json::optional(&Settings::notify_conflicts, "notify_conflicts"),
      base::json::optional(&Settings::notify_errors, "notify_errors"),
      base::json::optional(&Settings::notify_snooze_until_ms, "notify_snooze_until_ms"),
      base::json::optional(&Settings::welcome_shown, "welcome_shown"));

  friend bool operator==(const Settings&, const Settings&) = default;
};

// "impostazioni.json" in the configuration folder; none without that folder.
std::optional<std::filesystem::path> path(const Paths& paths);

// The file's record; an absent, unreadable or invalid file gives the empty
// record, silently.
Settings load(const Paths& paths);

// Writes the whole record, restricting the folder to the user; a reader sees
// the old file or the new one, never a part. An unreadable file in the way is
// kept under a name of its own (see `kUnreadableSuffix`) and logged. A change
// to a loaded record belongs in `update`, whose load the same lock covers.
std::expected<void, platform::FsError> save(const Paths& paths, const Settings& settings);

// Loads, applies `change` and saves, with no other writer of the process in
// between; the saved record or the save's error (the file then stays as it
// was). `change` must not use the settings functions itself.
std::expected<Settings, platform::FsError> update(const Paths& paths,
                                                  const std::function<void(Settings&)>& change);

// The stored device identifier in whatever form it has, else a new random
// UUID (version 4, lower case) stored first; it is returned even when storing
// it fails.
std::string device_id(const Paths& paths);

}  // namespace corvessa::desktop::settings
