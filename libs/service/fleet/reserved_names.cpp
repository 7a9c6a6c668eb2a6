/*
 * Keeps one folder name per role and tells whether a name collides with one of them. Writers take
 * the lock exclusively and lookups share it; the free functions only forward to the class.
 */
#include "service/fleet/reserved_names.h"

#include <mutex>

namespace corvessa::service::fleet {

void ReservedNames::set(std::string_view role, std::string folder) {
  std::unique_lock lock(mutex_);
  by_role_.insert_or_assign(std::string(role), std::move(folder));
}

void ReservedNames::clear(std::string_view role) {
  std::unique_lock lock(mutex_);
  // A role that was never set, or is already cleared, is left as it is.
  if (auto it = by_role_.find(role); it != by_role_.end()) by_role_.erase(it);
}

bool ReservedNames::contains(const platform::PlatformRules& rules, std::string_view name) const {
  std::shared_lock lock(mutex_);
  if (by_role_.empty()) return false;
  // Folders are stored as given, so both sides are keyed here, under the caller's rules.
  const std::string key = rules.name_key(name);
  for (const auto& [role, folder] : by_role_) {
    if (rules.name_key(folder) == key) return true;
  }
  return false;
}

void set_reserved(ReservedNames& registry, std::string_view role, std::string folder) {
  registry.set(role, std::move(folder));
}

void clear_reserved(ReservedNames& registry, std::string_view role) { registry.clear(role); }

bool is_reserved(const platform::PlatformRules& rules, const ReservedNames& registry,
                 std::string_view name) {
  return registry.contains(rules, name);
}

}  // namespace corvessa::service::fleet
