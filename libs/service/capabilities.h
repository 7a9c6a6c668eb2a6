#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/account.h"
#include "protocol/account_status.h"
#include "protocol/server_info.h"
#include "service/web_todo.h"

// What the UI may offer for the signed-in account.
namespace corvessa::service {

enum class AccountKind { kPersonal, kBusiness, kPublicAdmin, kOrganization, kUnknown };

// "Personal", "PublicAdmin", ... as log lines show it.
std::string_view debug_name(AccountKind kind);

struct AccountCapabilities {
  AccountKind kind = AccountKind::kUnknown;
  // Trimmed.
  std::string display_name;
  std::string email;
  // Trimmed; absent when empty.
  std::optional<std::string> organization;
  bool shared = false;
  bool workspaces = false;
  std::uint64_t quota_used = 0;
  // Absent when unlimited, unknown or 0.
  std::optional<std::uint64_t> quota_total;
  // A safe https address.
  std::optional<std::string> purchase_url;
  // At least 80% of the quota is used and more can be bought.
  bool show_purchase = false;
  // The user may switch off the confirmation of deletions.
  bool delete_confirm_optional = false;
  bool trash = false;
  // One per kind, safe addresses only, in kind order.
  std::vector<protocol::WebLink> web_links;
  std::uint64_t old_links = 0;
  bool restore_point = false;
  std::optional<std::string> root_web_url;
  // Pending items per page, only for pages among `web_links`.
  protocol::ModuleCounts module_counts;

  static constexpr std::string_view kName = "AccountCapabilities";
  static constexpr auto kFields = base::json::fields(
      base::json::required(&AccountCapabilities::kind, "kind"),
      base::json::required(&AccountCapabilities::display_name, "display_name"),
      base::json::required(&AccountCapabilities::email, "email"),
      base::json::optional(&AccountCapabilities::organization, "organization"),
      base::json::required(&AccountCapabilities::shared, "shared"),
      base::json::required(&AccountCapabilities::workspaces, "workspaces"),
      base::json::required(&AccountCapabilities::quota_used, "quota_used"),
      base::json::optional(&AccountCapabilities::quota_total, "quota_total"),
      base::json::optional(&AccountCapabilities::purchase_url, "purchase_url"),
      base::json::required(&AccountCapabilities::show_purchase, "show_purchase"),
      base::json::required(&AccountCapabilities::delete_confirm_optional,
                           "delete_confirm_optional"),
      base::json::required(&AccountCapabilities::trash, "trash"),
      base::json::required(&AccountCapabilities::web_links, "web_links"),
      base::json::required(&AccountCapabilities::old_links, "old_links"),
      base::json::required(&AccountCapabilities::restore_point, "restore_point"),
      base::json::optional(&AccountCapabilities::root_web_url, "root_web_url"),
      base::json::required(&AccountCapabilities::module_counts, "module_counts"));

  // `server` is the server information as last read, null without one.
  static AccountCapabilities from_account(const protocol::AccountStatus& account,
                                          const protocol::ServerInfo* server);

  // The links that have a pending count other than 0, in link order.
  std::vector<WebTodoItem> web_todo() const;

  friend bool operator==(const AccountCapabilities&, const AccountCapabilities&) = default;
};

namespace capabilities {

// The links with a safe https address, the first of each kind, sorted by kind.
std::vector<protocol::WebLink> web_links(const std::vector<protocol::WebLink>& links);

// The page of a remote folder under the archive's web address: "/drive" for
// the root or an id that is not all digits.
std::string web_folder_path(std::string_view folder_id);

}  // namespace capabilities

}  // namespace corvessa::service

namespace corvessa::base::json {

template <>
struct EnumTraits<service::AccountKind> {
  static constexpr std::array<std::string_view, 5> names{"personal", "business", "public_admin",
                                                         "organization", "unknown"};
};

}  // namespace corvessa::base::json
