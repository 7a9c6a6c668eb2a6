/*
 * Reports a deletion by the user only on positive evidence: a marker lookup that gives no answer
 * counts as no, like a failed root check.
 */
#include "service/fleet/user_deletion.h"

#include "service/fleet/mounted.h"

namespace corvessa::service::fleet {

bool missing_by_user(const std::string& root, const layout::RootMarker& account,
                     const std::string& parent, std::string_view parent_marker) {
  if (!root_is_ours(root, account)) return false;
  const auto marked = layout::has_marker(parent, parent_marker, account);
  return marked && *marked;
}

}  // namespace corvessa::service::fleet
