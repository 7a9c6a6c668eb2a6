#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace corvessa::engine::bandwidth {

enum class Direction : std::uint8_t { kUpload = 0, kDownload = 1 };

// The monotonic clock and the sleep a limiter paces with.
class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual void sleep(std::chrono::nanoseconds duration) const = 0;
};

// The steady clock and a real sleep of the calling thread.
const Pacer& system_pacer();

// Paces the chunks of each direction so that together they stay under that
// direction's cap. Caps are read without the lock, so unlimited transfers never
// contend; callers sleep outside the lock, so waiting callers never block each
// other's reservations.
class Limiter {
 public:
  // The pacer must outlive the limiter.
  explicit Limiter(const Pacer& pacer) : pacer_(pacer) {}
  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;

  // KiB per second; 0 means unlimited. Applies from the next `throttle` on.
  void set_limits(std::uint64_t up_kbps, std::uint64_t down_kbps);
  std::uint64_t limit(Direction direction) const;

  // Reserves the chunk's share of the direction's time line and sleeps until
  // its end, at most `kMaxSleep` in one call. Never fails.
  void throttle(Direction direction, std::uint64_t bytes);

  static constexpr std::chrono::seconds kMaxSleep{60};

 private:
  const Pacer& pacer_;
  std::atomic<std::uint64_t> up_kbps_{0};
  std::atomic<std::uint64_t> down_kbps_{0};
  std::mutex mutex_;
  // When each direction's bandwidth is next free, indexed by direction.
  std::optional<std::chrono::steady_clock::time_point> next_free_[2];
};

// The one limiter that every transfer of the process shares; the caps survive
// service restarts.
Limiter& process_limiter();

inline void set_limits(std::uint64_t up_kbps, std::uint64_t down_kbps) {
  process_limiter().set_limits(up_kbps, down_kbps);
}
inline std::uint64_t limit(Direction direction) { return process_limiter().limit(direction); }
inline void throttle(Direction direction, std::uint64_t bytes) {
  process_limiter().throttle(direction, bytes);
}

}  // namespace corvessa::engine::bandwidth
