/*
 * Generates pseudo-random 64-bit numbers by stepping and mixing one state word, narrows them to a
 * range, and derives a seed from clock and process id.
 */
#include "protocol/jitter_rng.h"

#include <unistd.h>

namespace corvessa::protocol {

namespace {
constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15;
}  // namespace

std::uint64_t JitterRng::next_u64() {
  state_ += kGoldenGamma;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

std::uint64_t JitterRng::range(std::uint64_t low, std::uint64_t high) {
  if (high <= low) return low;
  const std::uint64_t span = high - low + 1;
  // The whole 64-bit range wraps `span` to 0: every value is then fit.
  if (span == 0) return next_u64();
  // With 10 and 20 the span is 11, so a step whose remainder is 9 gives 19.
  return low + next_u64() % span;
}

std::uint64_t jitter_seed(std::chrono::system_clock::time_point now, std::uint32_t process_id) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  const std::uint64_t clock_part =
      nanos.count() < 0 ? 0 : static_cast<std::uint64_t>(nanos.count());
  // The process id lands in the upper half, so processes seeded at the same instant still get
  // different seeds.
  return clock_part ^ kGoldenGamma ^ (static_cast<std::uint64_t>(process_id) << 32);
}

std::uint64_t jitter_seed() {
  return jitter_seed(std::chrono::system_clock::now(), static_cast<std::uint32_t>(::getpid()));
}

}  // namespace corvessa::protocol
