#pragma once

#include <chrono>
#include <cstdint>

namespace corvessa::protocol {

// The SplitMix64 generator with which the service loop spreads its waits.
// Not for anything secret. Belongs to one thread.
class JitterRng {
 public:
  explicit JitterRng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next_u64();

  // A value from `low` to `high`, both included; `low` without advancing when
  // `high` is not greater.
  std::uint64_t range(std::uint64_t low, std::uint64_t high);

 private:
  std::uint64_t state_;
};

// The service loop's seed: nanoseconds since the Unix epoch (0 before it)
// XOR 0x9E3779B97F4A7C15 XOR (the process id shifted left by 32 bits).
std::uint64_t jitter_seed(std::chrono::system_clock::time_point now, std::uint32_t process_id);

// `jitter_seed` of the current time and process.
std::uint64_t jitter_seed();

}  // namespace corvessa::protocol
