#pragma once

#include <cstdint>
#include <limits>

namespace corvessa::engine::exec {

// Deadline arithmetic that sticks at the top instead of wrapping into the
// past, where a back-off would silently vanish.
// The longest a server's answer may hold a perimeter: a larger wait is more
// likely a fault than a plan, and would hold it until the program restarts.
inline constexpr std::uint64_t kLongestServerWaitMs = 3'600'000;

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  return a > top - b ? top : a + b;
}

inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  return b != 0 && a > top / b ? top : a * b;
}

}  // namespace corvessa::engine::exec
