#include "service/fleet/user_deletion.h"

#include "service/account/folder_owner.h"

namespace corvessa::service::fleet {

bool root_is_ours(const std::string& root, const layout::RootMarker& account) {
  const auto owner = account::FolderOwner::read(root);
  return owner && owner->server_url == account.server_url && owner->email == account.email;
}

bool missing_by_user(const std::string& root, const layout::RootMarker& account,
                     const std::string& parent, std::string_view parent_marker) {
  if (!root_is_ours(root, account)) return false;
  const auto marked = layout::has_marker(parent, parent_marker, account);
  return marked && *marked;
}

}  // namespace corvessa::service::fleet
