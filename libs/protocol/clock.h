#pragma once

#include <chrono>
#include <cstdint>

namespace corvessa::protocol {

// Every wait, timeout and time stamp goes through this interface. Shared
// between threads.
class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds on a clock that never goes back; comparable only with values
  // of the same clock object.
  virtual std::uint64_t monotonic_ms() = 0;
  // Whole seconds since 1970-01-01T00:00:00Z.
  virtual std::uint64_t wall_unix_s() = 0;
  // Blocks the calling thread.
  virtual void sleep_ms(std::uint64_t ms) = 0;
};

// The system's clocks; the monotonic one counts from the clock's creation.
class SystemClock final : public Clock {
 public:
  SystemClock() : start_(std::chrono::steady_clock::now()) {}

  std::uint64_t monotonic_ms() override;
  std::uint64_t wall_unix_s() override;
  void sleep_ms(std::uint64_t ms) override;

 private:
  const std::chrono::steady_clock::time_point start_;
};

// Whole milliseconds of `elapsed` (the fraction dropped; 0 if negative).
std::uint64_t whole_millis(std::chrono::steady_clock::duration elapsed);

// Whole seconds from the Unix epoch to `t` (the fraction dropped); 0 before it.
std::uint64_t whole_unix_seconds(std::chrono::system_clock::time_point t);

}  // namespace corvessa::protocol
