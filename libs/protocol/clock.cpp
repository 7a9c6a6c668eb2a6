#include "protocol/clock.h"

#include <algorithm>
#include <thread>

namespace corvessa::protocol {

using std::chrono::duration_cast;

std::uint64_t whole_millis(std::chrono::steady_clock::duration elapsed) {
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::uint64_t whole_unix_seconds(std::chrono::system_clock::time_point t) {
  const auto since_epoch = t.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration_cast<std::chrono::seconds>(since_epoch).count());
}

std::uint64_t SystemClock::monotonic_ms() {
  return whole_millis(std::chrono::steady_clock::now() - start_);
}

std::uint64_t SystemClock::wall_unix_s() {
  return whole_unix_seconds(std::chrono::system_clock::now());
}

void SystemClock::sleep_ms(std::uint64_t ms) {
  if (ms == 0) return;
  // Beyond this the conversion to the library's nanoseconds would overflow;
  // it is nearly 300 years anyway.
  constexpr auto kLongest = static_cast<std::uint64_t>(
      duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max()).count());
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kLongest)));
}

}  // namespace corvessa::protocol
