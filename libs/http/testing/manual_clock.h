#pragma once

#include <atomic>
#include <cstdint>

#include "protocol/clock.h"

namespace corvessa::http::testing {

// A clock that moves only when told; `sleep_ms` moves it at once.
class ManualClock final : public protocol::Clock {
 public:
  std::uint64_t monotonic_ms() override { return now_ms_.load(); }
  std::uint64_t wall_unix_s() override { return 1'700'000'000 + now_ms_.load() / 1000; }
  void sleep_ms(std::uint64_t ms) override { now_ms_ += ms; }

  void set_ms(std::uint64_t ms) { now_ms_ = ms; }
  void advance_ms(std::uint64_t ms) { now_ms_ += ms; }

 private:
  std::atomic<std::uint64_t> now_ms_{0};
};

}  // namespace corvessa::http::testing
