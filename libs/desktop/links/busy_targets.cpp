#include "desktop/links/busy_targets.h"

namespace corvessa::desktop::links {

bool BusyTargets::claim(const std::string& target, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  std::erase_if(until_ms_, [&](const auto& entry) { return entry.second <= now_ms; });
  return until_ms_.try_emplace(target, now_ms + kOpeningMs).second;
}

void BusyTargets::finish(const std::string& target, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  until_ms_.insert_or_assign(target, now_ms + kAfterMs);
}

}  // namespace corvessa::desktop::links
