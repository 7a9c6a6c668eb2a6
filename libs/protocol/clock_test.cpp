#include "protocol/clock.h"

#include <gtest/gtest.h>

namespace corvessa::protocol {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

TEST(Clock, WholeMillisDropTheFraction) {
  EXPECT_EQ(whole_millis(0ns), 0u);
  EXPECT_EQ(whole_millis(999'999ns), 0u);
  EXPECT_EQ(whole_millis(1'999'900'000ns), 1999u);
  EXPECT_EQ(whole_millis(2s), 2000u);
  EXPECT_EQ(whole_millis(-5ms), 0u);
}

TEST(Clock, WholeUnixSecondsDropTheFractionAndStopAtTheEpoch) {
  EXPECT_EQ(whole_unix_seconds(system_clock::time_point(1999ms)), 1u);
  EXPECT_EQ(whole_unix_seconds(system_clock::time_point(0ms)), 0u);
  EXPECT_EQ(whole_unix_seconds(system_clock::time_point(-1ms)), 0u);
  EXPECT_EQ(whole_unix_seconds(system_clock::time_point(-3600s)), 0u);
  EXPECT_EQ(whole_unix_seconds(system_clock::time_point(1'700'000'000'999ms)), 1'700'000'000u);
}

TEST(SystemClock, MonotonicStartsNearZeroAndNeverGoesBack) {
  SystemClock clock;
  std::uint64_t last = clock.monotonic_ms();
  EXPECT_LT(last, 1000u);
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t now = clock.monotonic_ms();
    EXPECT_GE(now, last);
    last = now;
  }
}

TEST(SystemClock, SleepBlocksForAboutTheTimeAsked) {
  SystemClock clock;
  const std::uint64_t before = clock.monotonic_ms();
  clock.sleep_ms(0);
  clock.sleep_ms(30);
  const std::uint64_t after = clock.monotonic_ms();
  EXPECT_GE(after - before, 30u);
}

TEST(SystemClock, WallTimeIsTheSystemsInWholeSeconds) {
  SystemClock clock;
  const auto before = whole_unix_seconds(system_clock::now());
  const auto wall = clock.wall_unix_s();
  const auto after = whole_unix_seconds(system_clock::now());
  EXPECT_LE(before, wall);
  EXPECT_LE(wall, after);
  EXPECT_GT(wall, 1'600'000'000u);
}

TEST(SystemClock, EachClockCountsFromItsOwnStart) {
  SystemClock first;
  first.sleep_ms(20);
  SystemClock second;
  EXPECT_GE(first.monotonic_ms(), second.monotonic_ms() + 20);
}

}  // namespace
}  // namespace corvessa::protocol
