#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/auth_methods.h"
#include "protocol/server_limits.h"

namespace corvessa::protocol {

namespace json = base::json;

// How a server describes itself to any client, signed in or not. Every field
// is read strictly. A feature may be announced either by its switch or by its
// entry in `features`; the accessors answer for both.
struct ServerInfo {
  std::string api_version;
  std::string server_version;
  std::string min_client_version;
  std::vector<std::string> features;
  std::vector<AuthMethodInfo> auth_methods;
  std::optional<std::string> password_reset_url;
  UploadLimits upload;
  std::uint32_t longpoll_max_wait_s = 0;
  std::optional<std::string> tenant_name;
  std::optional<std::uint32_t> max_parallel_transfers;
  std::optional<TrashLimits> trash;
  std::optional<std::string> account_settings_url;
  std::optional<ServerLimits> limits;
  std::optional<DeleteInfo> delete_info;  // key "delete"
  std::optional<bool> legal_pages;
  std::optional<LegalUrls> legal_urls;
  std::optional<SharedInfo> shared;
  std::optional<bool> device_wipe;
  std::optional<bool> browser_login;
  std::optional<bool> ransomware_list;
  std::optional<bool> security_pause;

  // In the array form the first nine elements must be there; the rest may be
  // left off and then count as absent.
  static constexpr std::string_view kName = "ServerInfo";
  static constexpr auto kFields = json::fields(
      json::required(&ServerInfo::api_version, "api_version"),
      json::required(&ServerInfo::server_version, "server_version"),
      json::required(&ServerInfo::min_client_version, "min_client_version"),
      json::required(&ServerInfo::features, "features"),
      json::required(&ServerInfo::auth_methods, "auth_methods"),
      json::optional(&ServerInfo::password_reset_url, "password_reset_url"),
      json::required(&ServerInfo::upload, "upload"),
      json::required(&ServerInfo::longpoll_max_wait_s, "longpoll_max_wait_s"),
      json::optional(&ServerInfo::tenant_name, "tenant_name"),
      json::with_default(&ServerInfo::max_parallel_transfers, "max_parallel_transfers"),
      json::with_default(&ServerInfo::trash, "trash"),
      json::with_default(&ServerInfo::account_settings_url, "account_settings_url"),
      json::with_default(&ServerInfo::limits, "limits"),
      json::with_default(&ServerInfo::delete_info, "delete"),
      json::with_default(&ServerInfo::legal_pages, "legal_pages"),
      json::with_default(&ServerInfo::legal_urls, "legal_urls"),
      json::with_default(&ServerInfo::shared, "shared"),
      json::with_default(&ServerInfo::device_wipe, "device_wipe"),
      json::with_default(&ServerInfo::browser_login, "browser_login"),
      json::with_default(&ServerInfo::ransomware_list, "ransomware_list"),
      json::with_default(&ServerInfo::security_pause, "security_pause"));

  // Whole-entry, byte-for-byte match in `features`.
  bool has_feature(std::string_view name) const;

  // The trash section, only when "trash" is also among the features; it
  // points into this record.
  const TrashLimits* trash_limits() const;
  // The legal pages when `legal_pages` is true, each address cleaned by
  // `safe_https_url`: none at all if one of the four mandatory ones fails, and
  // no acceptance page if that one fails.
  std::optional<LegalUrls> legal_page_urls() const;
  // A depth of 0 is no limit.
  std::optional<std::uint32_t> max_folder_depth() const;
  bool device_wipe_enabled() const;
  bool trash_operation_ids() const;
  bool browser_login_enabled() const;
  bool security_pause_enabled() const;
  bool ransomware_list_enabled() const;

  friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};

}  // namespace corvessa::protocol
