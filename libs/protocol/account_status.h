#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/account.h"
#include "protocol/lenient.h"
#include "protocol/server_info.h"

namespace corvessa::protocol {

namespace json = base::json;

// The signed-in user's account as the server reports it. Only ever read; the
// fleet compares successive reads to notice a change, so equality covers
// every field.
struct AccountStatus {
  std::string user_id;
  std::string email;
  std::string display_name;
  TenantInfo tenant = TenantInfo::none();
  bool sync_enabled = false;
  // The root folder of the personal space.
  std::string root_id;
  Quota quota;
  DeviceSummary device;
  std::optional<std::string> organization;
  std::vector<UserGroup> groups;
  // Absent and empty are the same: no restriction named by the account.
  std::vector<std::string> features;
  std::optional<AccountLogo> logo;
  std::optional<AccountLogo> logo_dark;
  // Not checked at reading; callers check it before use.
  std::optional<std::string> storage_purchase_url;
  std::optional<AccountType> account_type;
  // Absent means the server sent no list, which differs from an empty one
  // (no module is on).
  std::optional<std::vector<std::string>> modules;
  std::vector<WebLink> web_links;
  ModuleCounts module_counts;
  std::optional<std::string> root_web_url;
  // The number of old links the share review reports.
  std::optional<std::uint64_t> share_review;
  // The organisation's choice for workspaces that appear later.
  std::optional<bool> workspaces_default_sync;

  // In the array form every element after "device" may be left off.
  static constexpr std::string_view kName = "AccountStatus";
  static constexpr auto kFields = json::fields(
      json::required(&AccountStatus::user_id, "user_id"),
      json::required(&AccountStatus::email, "email"),
      json::required(&AccountStatus::display_name, "display_name"),
      json::tolerant(&AccountStatus::tenant, "tenant", lenient::tenant),
      json::required(&AccountStatus::sync_enabled, "sync_enabled"),
      json::required(&AccountStatus::root_id, "root_id"),
      json::required(&AccountStatus::quota, "quota"),
      json::required(&AccountStatus::device, "device"),
      json::tolerant(&AccountStatus::organization, "organization",
                     [](const json::Value& v) { return lenient::text(v); }),
      json::tolerant(&AccountStatus::groups, "groups", lenient::groups),
      json::with_default(&AccountStatus::features, "features"),
      json::tolerant(&AccountStatus::logo, "logo", lenient::logo),
      json::tolerant(&AccountStatus::logo_dark, "logo_dark", lenient::logo),
      json::tolerant(&AccountStatus::storage_purchase_url, "storage_purchase_url",
                     [](const json::Value& v) { return lenient::text(v); }),
      json::tolerant(&AccountStatus::account_type, "account_type", lenient::account_type),
      json::tolerant(&AccountStatus::modules, "modules", lenient::modules),
      json::tolerant(&AccountStatus::web_links, "web_links", lenient::web_links),
      json::tolerant(&AccountStatus::module_counts, "module_counts", lenient::module_counts),
      json::tolerant(&AccountStatus::root_web_url, "root_web_url", lenient::https_url),
      json::tolerant(&AccountStatus::share_review, "share_review", lenient::share_review),
      json::tolerant(&AccountStatus::workspaces_default_sync, "workspaces_default_sync",
                     lenient::default_sync));

  // The capability questions. Names are matched whole and byte for byte.
  // An empty `features` allows the trash and defers to the server for
  // shares and workspaces. `server` is the server information as last read,
  // null when there is none.
  bool trash_enabled() const;
  bool shared_enabled(const ServerInfo* server) const;
  bool workspaces_enabled(const ServerInfo* server) const;
  // Needs "plesk_backup" among the features, and among the modules when the
  // server sent a module list.
  bool plesk_backup_enabled() const;
  // Absent when the server sent no module list.
  std::optional<bool> module_on(std::string_view name) const;
  std::uint64_t old_links() const { return share_review.value_or(0); }

  friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

}  // namespace corvessa::protocol
