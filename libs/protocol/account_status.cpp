#include "protocol/account_status.h"

#include <algorithm>

#include "base/json/read.h"
#include "protocol/lenient.h"

namespace corvessa::protocol {

using base::json::Error;
using base::json::RecordReader;
using base::json::Value;

namespace {

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

std::optional<std::string> lenient_text(const Value& v) { return lenient::text(v); }

}  // namespace

std::expected<AccountStatus, Error> AccountStatus::from_json(const Value& v) {
  RecordReader r(v, "AccountStatus", kKeys);
  AccountStatus a{
      .user_id = r.required<std::string>("user_id"),
      .email = r.required<std::string>("email"),
      .display_name = r.required<std::string>("display_name"),
      .tenant = r.tolerant("tenant", lenient::tenant, TenantInfo::none()),
      .sync_enabled = r.required<bool>("sync_enabled"),
      .root_id = r.required<std::string>("root_id"),
      .quota = r.required<Quota>("quota"),
      .device = r.required<DeviceSummary>("device"),
      .organization = r.tolerant("organization", lenient_text, std::optional<std::string>()),
      .groups = r.tolerant("groups", lenient::groups, std::vector<UserGroup>()),
      .features = r.or_default<std::vector<std::string>>("features", {}),
      .logo = r.tolerant("logo", lenient::logo, std::optional<AccountLogo>()),
      .logo_dark = r.tolerant("logo_dark", lenient::logo, std::optional<AccountLogo>()),
      .storage_purchase_url =
          r.tolerant("storage_purchase_url", lenient_text, std::optional<std::string>()),
      .account_type =
          r.tolerant("account_type", lenient::account_type, std::optional<AccountType>()),
      .modules = r.tolerant("modules", lenient::modules, std::optional<std::vector<std::string>>()),
      .web_links = r.tolerant("web_links", lenient::web_links, std::vector<WebLink>()),
      .module_counts = r.tolerant("module_counts", lenient::module_counts, ModuleCounts()),
      .root_web_url = r.tolerant("root_web_url", lenient::https_url, std::optional<std::string>()),
      .share_review =
          r.tolerant("share_review", lenient::share_review, std::optional<std::uint64_t>()),
      .workspaces_default_sync =
          r.tolerant("workspaces_default_sync", lenient::default_sync, std::optional<bool>()),
  };
  return r.finish(std::move(a));
}

bool AccountStatus::trash_enabled() const { return features.empty() || holds(features, "trash"); }

bool AccountStatus::shared_enabled(const ServerInfo* server) const {
  if (server == nullptr || !server->has_feature("shared")) return false;
  return features.empty() || holds(features, "shared");
}

bool AccountStatus::workspaces_enabled(const ServerInfo* server) const {
  if (!features.empty()) return holds(features, "workspaces");
  return server != nullptr && server->has_feature("workspaces");
}

bool AccountStatus::plesk_backup_enabled() const {
  if (modules && !holds(*modules, "plesk_backup")) return false;
  return holds(features, "plesk_backup");
}

std::optional<bool> AccountStatus::module_on(std::string_view name) const {
  if (!modules) return std::nullopt;
  return holds(*modules, name);
}

}  // namespace corvessa::protocol
