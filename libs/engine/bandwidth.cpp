/*
 * Paces transfers by booking each chunk a stretch on its direction's time line and sleeping until
 * that stretch ends. The caps are atomics read before the lock is taken; the mutex guards the two
 * time lines and is released before the sleep. Time comes only from the Pacer, so the same
 * arithmetic runs on a real or a simulated clock.
 */
#include "engine/bandwidth.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <type_traits>

namespace corvessa::engine::bandwidth {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Nanosecond shares are added to the clock's time points directly, so a clock with another tick
// must stop the build.
static_assert(std::is_same_v<Clock::duration, nanoseconds>);

class SystemPacer final : public Pacer {
 public:
  Clock::time_point now() const override { return Clock::now(); }
  void sleep(nanoseconds duration) const override { std::this_thread::sleep_for(duration); }
};

// bytes / (cap * 1024) seconds, in floating point: the cap times 1024 can
// overflow an integer. Absurd shares saturate instead of overflowing.
nanoseconds share_of(std::uint64_t bytes, std::uint64_t cap_kbps) {
  // For example, 102,400 bytes at a cap of 100 give 102,400 / 102,400 s, or 1e9 ns.
  const double ns =
      std::round(static_cast<double>(bytes) / (static_cast<double>(cap_kbps) * 1024.0) * 1e9);
  if (ns >= static_cast<double>(nanoseconds::max().count())) return nanoseconds::max();
  return nanoseconds(static_cast<std::int64_t>(ns));
}

Clock::time_point saturating_add(Clock::time_point at, nanoseconds share) {
  // Subtracts from the maximum because at + share could overflow before it was tested.
  if (at > Clock::time_point::max() - share) return Clock::time_point::max();
  return at + share;
}

}  // namespace

const Pacer& system_pacer() {
  static const SystemPacer pacer;
  return pacer;
}

void Limiter::set_limits(std::uint64_t up_kbps, std::uint64_t down_kbps) {
  up_kbps_.store(up_kbps, std::memory_order_relaxed);
  down_kbps_.store(down_kbps, std::memory_order_relaxed);
}

std::uint64_t Limiter::limit(Direction direction) const {
  return (direction == Direction::kUpload ? up_kbps_ : down_kbps_).load(std::memory_order_relaxed);
}

void Limiter::throttle(Direction direction, std::uint64_t bytes) {
  if (bytes == 0) return;
  const std::uint64_t cap = limit(direction);
  if (cap == 0) return;
  const nanoseconds share = share_of(bytes, cap);

  nanoseconds wait{0};
  {
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = pacer_.now();
    std::optional<Clock::time_point>& next_free =
        next_free_[direction == Direction::kUpload ? 0 : 1];
    // A line that became free in the past starts at now, so idle time earns no credit.
    const Clock::time_point start = next_free && *next_free > now ? *next_free : now;
    next_free = saturating_add(start, share);
    wait = std::max(*next_free - now, nanoseconds{0});
  }
  // Only this sleep is capped: the time line above keeps the whole share, so
  // later chunks still pay for it.
  wait = std::min<nanoseconds>(wait, kMaxSleep);
  if (wait > nanoseconds{0}) pacer_.sleep(wait);
}

Limiter& process_limiter() {
  static Limiter limiter(system_pacer());
  return limiter;
}

}  // namespace corvessa::engine::bandwidth
