#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "protocol/clock.h"

namespace corvessa::desktop::notify {

// Item errors come in floods: after one is let through, the next ones stay
// silent for a minute. Safe from any thread.
class QuietPeriod {
 public:
  static constexpr std::uint64_t kLengthMs = 60'000;

  // True while fewer than 60 whole seconds have passed on `clock` since the
  // period began; otherwise a new period begins now.
  bool quiet(const std::shared_ptr<protocol::Clock>& clock);

 private:
  std::mutex mutex_;
  // Monotonic instants compare only within one clock: a period begun on
  // another clock does not hold on this one.
  std::weak_ptr<protocol::Clock> clock_;
  std::optional<std::uint64_t> began_ms_;
};

}  // namespace corvessa::desktop::notify
