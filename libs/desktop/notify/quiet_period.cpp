/*
 * Lets one error through and silences those that follow until the period ends; a silenced one
 * changes no state, so a flood cannot extend it.
 */
#include "desktop/notify/quiet_period.h"

namespace corvessa::desktop::notify {

bool QuietPeriod::quiet(const std::shared_ptr<protocol::Clock>& clock) {
  std::lock_guard lock(mutex_);
  const std::uint64_t now_ms = clock->monotonic_ms();
  // Ownership is compared rather than the address, which a later clock could reuse.
  const bool same_clock = !clock_.owner_before(clock) && !clock.owner_before(clock_);
  if (same_clock && began_ms_ && now_ms - *began_ms_ < kLengthMs) return true;
  clock_ = clock;
  began_ms_ = now_ms;
  return false;
}

}  // namespace corvessa::desktop::notify
