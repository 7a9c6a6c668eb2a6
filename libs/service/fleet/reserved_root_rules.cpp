/*
 * Puts the reserved-folder test in front of the wrapped rules' path check.
 */
#include "service/fleet/reserved_root_rules.h"

namespace corvessa::service::fleet {

std::optional<platform::NameIssue> ReservedRootRules::check_path(
    std::size_t root_len, const platform::RelPath& path) const {
  // The root has no first component, so is_root() guards front().
  if (!path.is_root() && is_reserved(*rules_, *reserved_, path.components().front())) {
    return platform::NameIssue::ReservedName{};
  }
  return rules_->check_path(root_len, path);
}

}  // namespace corvessa::service::fleet
