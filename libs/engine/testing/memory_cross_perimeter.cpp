/*
 * Keeps one list of files per perimeter key behind a mutex and reports a delete as held when a
 * perimeter other than the asking one lists the file.
 */
#include "engine/testing/memory_cross_perimeter.h"

#include <algorithm>
#include <utility>

namespace corvessa::engine::testing {

using engine::perimeter::LocalFileKey;

void MemoryCrossPerimeter::set_pending_new(std::string_view key, std::vector<LocalFileKey> files) {
  std::lock_guard lock(mutex_);
  // An empty list removes the entry, so pending_ never keeps a key without files; an unknown key
  // is left alone.
  if (files.empty()) {
    if (auto it = pending_.find(key); it != pending_.end()) pending_.erase(it);
    return;
  }
  pending_.insert_or_assign(std::string(key), std::move(files));
}

bool MemoryCrossPerimeter::hold_delete(std::string_view key, const LocalFileKey& file) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(pending_, [&](const auto& entry) {
    return entry.first != key && std::ranges::find(entry.second, file) != entry.second.end();
  });
}

std::vector<LocalFileKey> MemoryCrossPerimeter::pending_new(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(key);
  return it == pending_.end() ? std::vector<LocalFileKey>{} : it->second;
}

}  // namespace corvessa::engine::testing
