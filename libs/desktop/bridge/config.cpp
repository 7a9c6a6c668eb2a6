/*
 * Gathers what a service start needs from the settings, the text catalogue and the computer
 * itself. `service_config` is where it comes together: it loads the settings once, derives
 * language, protection and folder names from that one copy, and adds the device's description and
 * the fixed timings. Wherever a setting, a folder name or the system's version is missing, a
 * built-in value takes its place, so these steps give a usable result on a fresh installation.
 */
#include "desktop/bridge/config.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "desktop/start/app_config.h"
#include "desktop/text/ui_text.h"
#include "engine/exec/config.h"
#include "service/network.h"
#include "service/signin/keychain_token_store.h"

namespace corvessa::desktop::bridge {
namespace {

// "VERSION_ID" of os-release, else the kernel's release.
std::string os_version() {
  // The first non-empty value wins; a file that cannot be opened yields no lines, and the search
  // moves on to the next.
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      constexpr std::string_view kKey = "VERSION_ID=";
      if (!line.starts_with(kKey)) continue;
      std::string value = line.substr(kKey.size());
      // Quotes go only as a matching pair, so \"24.04\" becomes 24.04. The size check keeps a
      // single quote character from counting as both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      if (!value.empty()) return base::utf8::to_valid(value);
    }
  }
  utsname system{};
  if (::uname(&system) == 0) return base::utf8::to_valid(system.release);
  return "unknown";
}

using service::layout::WorkspaceNames;

// One of the client's folders: where its name is stored, its catalogue key and its built-in
// English name. The member pointer lets one loop fill fields that have nothing else in common.
struct FolderName {
  std::string WorkspaceNames::*field;
  std::string_view key;
  // The Italian ones are the record's own defaults.
  std::string_view english;
  // A pattern that the service fills in: useless without "{name}".
  bool pattern = false;
};

// A field without a row here would keep its Italian default in both languages.
constexpr std::array<FolderName, 7> kFolderNames{{
    {&WorkspaceNames::workspaces_folder, "workspaces.folder_name", "Workspaces"},
    {&WorkspaceNames::app_label, "app.name", "Corvessa"},
    {&WorkspaceNames::archive_folder, "workspaces.archive_folder_name", "No longer synced"},
    {&WorkspaceNames::shared_folder, "shared.folder_name", "Shared with me"},
    {&WorkspaceNames::shared_aside_folder, "shared.aside_folder_name", "Unsynced local copies"},
    {&WorkspaceNames::share_folder_template, "shared.item_folder_name", "{name} (from {owner})",
     true},
    {&WorkspaceNames::plesk_aside_folder, "plesk_backup.aside_folder_name",
     "Backup Plesk - local copies"},
}};

std::string folder_name(ui_text::Lang lang, const FolderName& name) {
  // English falls back to the table, any other language to the default of the same field in a
  // fresh record.
  const std::string fallback =
      lang == ui_text::Lang::kEn ? std::string(name.english) : WorkspaceNames{}.*name.field;
  // Asked before `tr`, so that a key the catalogue lacks never reaches the lookup.
  if (!ui_text::has_key(name.key)) return fallback;
  std::string text = ui_text::tr(lang, name.key);
  if (base::unicode::trim(text).empty()) return fallback;
  // Without the placeholder, different shares would get the same folder name. \"{owner}\" is not
  // required.
  if (name.pattern && text.find("{name}") == std::string::npos) return fallback;
  return text;
}

// The fields ending in `_ms` are milliseconds: 30'000 is half a minute, 1'800'000 half an hour.
service::fleet::LoopTiming loop_timing() {
  return {
      .fingerprint = service::network::fingerprint,
      .poll_base_ms = 30'000,
      .poll_jitter_ms = 10'000,
      .backoff_cap_ms = 600'000,
      .full_scan_ms = 600'000,
      .full_scan_watch_limited_ms = 60'000,
      .ip_block_ms = 900'000,
      .ip_recheck_ms = 20'000,
      .legal_recheck_ms = 900'000,
      .legal_window_recheck_ms = 60'000,
      .legal_window_ms = 1'800'000,
  };
}

}  // namespace

// Only a missing setting gets its default: a stored `false`, zero or empty list is kept as the
// user's choice.
service::ProtectionSettings protection(const settings::Settings& s) {
  return {.delete_threshold = s.delete_threshold.value_or(10),
          .confirm_deletes = s.confirm_deletes.value_or(true),
          .exclusions = s.exclusions.value_or(std::vector<std::string>{})};
}

std::string device_name() {
  // Zeroed, and one byte longer than the length passed on, so the name ends in a NUL even if the
  // call cuts it short without writing one.
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return "";
  return base::utf8::to_valid(name.data());
}

protocol::DeviceInfo device_info(App& app) {
  return {.device_id = settings::device_id(*app.paths),
          .name = device_name(),
          .os = protocol::OsKind::kLinux,
          .os_version = os_version(),
          .client_version = std::string(app_config::kVersion)};
}

std::shared_ptr<protocol::TokenStore> token_store(App& app, std::string_view server_url,
                                                  std::string_view email) {
  return service::signin::KeychainTokenStore::with_backend(std::string(app_config::kIdentifier),
                                                           server_url, email, app.keyring);
}

WorkspaceNames workspace_names(ui_text::Lang lang) {
  WorkspaceNames names;
  // `names` starts with the defaults, and each row replaces the field it points to.
  for (const FolderName& name : kFolderNames) names.*name.field = folder_name(lang, name);
  return names;
}

service::ServiceConfig service_config(App& app, const settings::Account& account,
                                      const std::string& data_dir) {
  protocol::DeviceInfo device = device_info(app);
  // Read anew on each call: a configuration already built does not follow later changes to the
  // settings.
  const settings::Settings settings = settings::load(*app.paths);
  const ui_text::Lang lang = ui_text::lang_from_setting(settings.language);

  engine::exec::EngineConfig engine;
  engine.device_name = device_name();
  // The two labels come straight from the catalogue, without the fallback that folder names have.
  engine.conflict_label = ui_text::tr(lang, "engine.conflict_label");
  engine.rescued_label = ui_text::tr(lang, "engine.recovered_name");

  return {.engine = std::move(engine),
          .server_url = account.server_url,
          .local_root = account.local_root,
          .data_dir = data_dir,
          .device = std::move(device),
          .names = workspace_names(lang),
          .protection = protection(settings),
          .timing = loop_timing(),
          .app_id = std::string(app_config::kIdentifier)};
}

}  // namespace corvessa::desktop::bridge
