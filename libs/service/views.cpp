/*
 * Converts the server's account into the view the UI gets, moving strings out of its by-value
 * argument and normalising optional text.
 */
#include "service/views.h"

#include <utility>

#include "base/unicode.h"
#include "service/trimmed.h"

namespace corvessa::service {
AccountView AccountView::from(protocol::AccountStatus account) {
  // Initialisers run in order, so `used` and `total` are read before `quota` is moved away.
  AccountView view{
      .email = std::move(account.email),
      .display_name = std::move(account.display_name),
      .tenant_name = std::move(account.tenant.name),
      .sync_enabled = account.sync_enabled,
      .quota_used = account.quota.used,
      .quota_total = account.quota.unlimited ? std::nullopt : account.quota.total,
      .organization = trimmed_or_none(account.organization),
      .quota = std::move(account.quota),
      .features = std::move(account.features),
  };
  for (protocol::UserGroup& group : account.groups) {
    std::string name(base::unicode::trim(group.name));
    // A blank name drops the whole group, which keeps `GroupView::name` non-empty.
    if (name.empty()) continue;
    view.groups.push_back({.id = std::move(group.id),
                           .name = std::move(name),
                           .role = group.role,
                           .role_label = trimmed_or_none(group.role_label)});
  }
  return view;
}

}  // namespace corvessa::service
