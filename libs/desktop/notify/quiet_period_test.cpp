/*
 * Steps fake clocks to both sides of the period's end and switches between two clocks.
 */
#include "desktop/notify/quiet_period.h"

#include <gtest/gtest.h>

#include <memory>

#include "protocol/testing/fake_clock.h"

namespace corvessa::desktop::notify {
namespace {

using protocol::testing::FakeClock;

TEST(QuietPeriodTest, LastsSixtyWholeSecondsFromTheErrorLetThrough) {
  const auto clock = std::make_shared<FakeClock>();
  QuietPeriod period;
  EXPECT_FALSE(period.quiet(clock));
  clock->advance_ms(30'000);
  EXPECT_TRUE(period.quiet(clock));
  // The silenced error did not extend the period.
  clock->advance_ms(29'999);
  // 30,000 + 29,999 = 59,999 ms, still under the limit; the next millisecond makes 60,000 and
  // begins a new period.
  EXPECT_TRUE(period.quiet(clock));
  clock->advance_ms(1);
  EXPECT_FALSE(period.quiet(clock));
  clock->advance_ms(59'999);
  EXPECT_TRUE(period.quiet(clock));
}

TEST(QuietPeriodTest, APeriodOnAnotherClockDoesNotHold) {
  QuietPeriod period;
  const auto first = std::make_shared<FakeClock>();
  EXPECT_FALSE(period.quiet(first));
  const auto second = std::make_shared<FakeClock>();
  EXPECT_FALSE(period.quiet(second));
  EXPECT_TRUE(period.quiet(second));
  // Only the latest clock is remembered, so the period begun on `first` was lost when `second`
  // took its place.
  EXPECT_FALSE(period.quiet(first));
}

}  // namespace
}  // namespace corvessa::desktop::notify
