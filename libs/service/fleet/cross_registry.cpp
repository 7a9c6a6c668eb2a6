/*
 * Keeps one list of pending new files per perimeter under a single mutex, since engines write
 * their own list and ask about the others'.
 */
#include "service/fleet/cross_registry.h"

#include <algorithm>

namespace corvessa::service::fleet {

void CrossRegistry::set_pending_new(std::string_view key,
                                    std::vector<engine::perimeter::LocalFileKey> files) {
  std::lock_guard lock(mutex_);
  // An empty list removes the entry, so the map holds only perimeters with something pending.
  if (files.empty()) {
    pending_.erase(std::string(key));
  } else {
    pending_.insert_or_assign(std::string(key), std::move(files));
  }
}

bool CrossRegistry::hold_delete(std::string_view key,
                                const engine::perimeter::LocalFileKey& file) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(pending_, [&](const auto& entry) {
    // A perimeter's own list never holds back its own deletion.
    return entry.first != key && std::ranges::find(entry.second, file) != entry.second.end();
  });
}

void CrossRegistry::forget(std::string_view key) {
  std::lock_guard lock(mutex_);
  pending_.erase(std::string(key));
}

}  // namespace corvessa::service::fleet
