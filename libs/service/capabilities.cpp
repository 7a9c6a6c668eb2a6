/*
 * Turns the reported account status, with the server information if there is any, into plain
 * values a UI can act on. from_account() works out the kind first and then fills in the rest,
 * keeping only web links with a safe address and pending counts that belong to a kept link;
 * web_todo() later joins those two again by link kind. The link filter and the folder path depend
 * on their arguments alone.
 */
#include "service/capabilities.h"

#include <algorithm>
#include <set>

#include "base/base64.h"
#include "base/unicode.h"
#include "protocol/url.h"
#include "service/trimmed.h"
#include "service/version.h"

namespace corvessa::service {
namespace {

using protocol::AccountStatus;
using protocol::AccountType;

// Servers from this version on know personal accounts.
constexpr std::string_view kPersonalAccountsSince = "1.25.0";

// The first source that answers wins: the stated account type, then the organization name, then a
// tenant id other than empty or "0", and last the server version. An account typed kPersonale
// stays personal even with tenant "12".
AccountKind kind_of(const AccountStatus& account, const protocol::ServerInfo* server) {
  if (account.account_type) {
    switch (*account.account_type) {
      case AccountType::kPersonale:
        return AccountKind::kPersonal;
      case AccountType::kAziendale:
        return AccountKind::kBusiness;
      case AccountType::kPa:
        return AccountKind::kPublicAdmin;
    }
  }
  if (trimmed_or_none(account.organization)) return AccountKind::kOrganization;
  if (!account.tenant.id.empty() && account.tenant.id != "0") return AccountKind::kOrganization;
  if (server != nullptr && version_at_least(server->server_version, kPersonalAccountsSince)) {
    return AccountKind::kPersonal;
  }
  return AccountKind::kUnknown;
}

}  // namespace

std::string_view debug_name(AccountKind kind) {
  static constexpr std::array<std::string_view, 5> kNames{"Personal", "Business", "PublicAdmin",
                                                          "Organization", "Unknown"};
  // Indexed by enum value, so a new kind has to get its name at the same position.
  return kNames[static_cast<std::size_t>(kind)];
}

AccountCapabilities AccountCapabilities::from_account(const AccountStatus& account,
                                                      const protocol::ServerInfo* server) {
  AccountCapabilities c;
  c.kind = kind_of(account, server);
  c.display_name = std::string(base::unicode::trim(account.display_name));
  c.email = account.email;
  c.organization = trimmed_or_none(account.organization);
  c.shared = account.shared_enabled(server);
  c.workspaces = account.workspaces_enabled(server);
  c.trash = account.trash_enabled();
  c.quota_used = account.quota.used;
  if (!account.quota.unlimited && account.quota.total.value_or(0) != 0) {
    c.quota_total = account.quota.total;
  }
  if (account.storage_purchase_url) {
    c.purchase_url = protocol::safe_https_url(*account.storage_purchase_url);
  }
  // With 800 used of 1000 the ratio is 0.8 and counts. `quota_total` is set only when it is not 0,
  // so testing it first also guards the division.
  c.show_purchase = c.purchase_url && c.quota_total &&
                    static_cast<double>(c.quota_used) / static_cast<double>(*c.quota_total) >= 0.8;
  c.delete_confirm_optional = c.kind == AccountKind::kPersonal;
  c.web_links = capabilities::web_links(account.web_links);
  c.old_links = account.old_links();
  c.restore_point = account.module_on("restore_point").value_or(false);
  c.root_web_url = account.root_web_url;
  for (const auto& [kind, count] : account.module_counts) {
    const bool linked =
        std::any_of(c.web_links.begin(), c.web_links.end(),
                    [kind](const protocol::WebLink& link) { return link.kind == kind; });
    // A count of 0 is kept here; web_todo() drops it.
    if (linked) c.module_counts.emplace(kind, count);
  }
  return c;
}

std::vector<WebTodoItem> AccountCapabilities::web_todo() const {
  std::vector<WebTodoItem> items;
  for (const protocol::WebLink& link : web_links) {
    const auto count = module_counts.find(link.kind);
    if (count == module_counts.end() || count->second == 0) continue;
    items.push_back({.kind = link.kind, .count = count->second, .url = link.url});
  }
  return items;
}

namespace capabilities {

std::vector<protocol::WebLink> web_links(const std::vector<protocol::WebLink>& links) {
  std::vector<protocol::WebLink> kept;
  std::set<protocol::WebLinkKind> seen;
  for (const protocol::WebLink& link : links) {
    std::optional<std::string> url = protocol::safe_https_url(link.url);
    // The address is tested before the kind is marked as seen, so an unsafe link does not use up
    // its kind for a later good one.
    if (!url || !seen.insert(link.kind).second) continue;
    kept.push_back({.kind = link.kind, .url = std::move(*url)});
  }
  std::stable_sort(
      kept.begin(), kept.end(),
      [](const protocol::WebLink& a, const protocol::WebLink& b) { return a.kind < b.kind; });
  return kept;
}

std::string web_folder_path(std::string_view folder_id) {
  // all_of() is true for no characters, hence the separate test for empty.
  const bool digits =
      !folder_id.empty() &&
      std::all_of(folder_id.begin(), folder_id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || folder_id == "0") return "/drive";
  // The web site's folder token: the id and "|", padded to ten characters.
  constexpr std::string_view kPadding = "padding";
  std::string token = std::string(folder_id) + "|";
  // Id 7 becomes `7|paddingp`. Nine digits and the bar already fill ten characters, and longer ids
  // stay unpadded and uncut.
  for (std::size_t i = 0; token.size() < 10; ++i) token += kPadding[i % kPadding.size()];
  std::string encoded = base::base64_encode(token);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return "/drive/folders/" + encoded;
}

}  // namespace capabilities

}  // namespace corvessa::service
