#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/clock.h"

namespace corvessa::protocol::testing {

// A clock that moves only when told to. A sleep does not block: it moves both
// clocks by the time asked and is recorded, so a test sees every wait the
// code under test made. Safe to share between threads.
class FakeClock final : public Clock {
 public:
  // The wall clock starts at `wall_unix_s`, the monotonic one at 0.
  explicit FakeClock(std::uint64_t wall_unix_s = 1'700'000'000) : wall_ms_(wall_unix_s * 1000) {}

  std::uint64_t monotonic_ms() override {
    std::lock_guard lock(mutex_);
    return monotonic_ms_;
  }
  std::uint64_t wall_unix_s() override {
    std::lock_guard lock(mutex_);
    return wall_ms_ / 1000;
  }
  void sleep_ms(std::uint64_t ms) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(ms);
    move(ms);
  }

  // Moves both clocks forward.
  void advance_ms(std::uint64_t ms) {
    std::lock_guard lock(mutex_);
    move(ms);
  }

  // Every sleep asked for so far, in order.
  std::vector<std::uint64_t> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  void move(std::uint64_t ms) {
    monotonic_ms_ += ms;
    wall_ms_ += ms;
  }

  mutable std::mutex mutex_;
  std::uint64_t monotonic_ms_ = 0;
  std::uint64_t wall_ms_;
  std::vector<std::uint64_t> sleeps_;
};

}  // namespace corvessa::protocol::testing
