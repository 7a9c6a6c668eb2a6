#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/error.h"
#include "base/json/value.h"
#include "protocol/auth_methods.h"
#include "protocol/server_limits.h"

namespace corvessa::protocol {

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

  static constexpr std::array<std::string_view, 21> kKeys{"api_version",
                                                          "server_version",
                                                          "min_client_version",
                                                          "features",
                                                          "auth_methods",
                                                          "password_reset_url",
                                                          "upload",
                                                          "longpoll_max_wait_s",
                                                          "tenant_name",
                                                          "max_parallel_transfers",
                                                          "trash",
                                                          "account_settings_url",
                                                          "limits",
                                                          "delete",
                                                          "legal_pages",
                                                          "legal_urls",
                                                          "shared",
                                                          "device_wipe",
                                                          "browser_login",
                                                          "ransomware_list",
                                                          "security_pause"};

  // In the array form the first nine elements must be there; the rest may be
  // left off and then count as absent.
  static std::expected<ServerInfo, base::json::Error> from_json(const base::json::Value& v);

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
