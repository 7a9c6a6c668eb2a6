#include "protocol/testing/fake_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvessa::protocol::testing {
namespace {

using ::testing::ElementsAre;

TEST(FakeClock, MovesOnlyWhenToldAndRecordsSleepsWithoutBlocking) {
  FakeClock fake(1'000);
  Clock& clock = fake;
  EXPECT_EQ(clock.monotonic_ms(), 0u);
  EXPECT_EQ(clock.wall_unix_s(), 1'000u);
  EXPECT_EQ(clock.monotonic_ms(), 0u);

  fake.advance_ms(1'500);
  clock.sleep_ms(600'000);  // ten minutes, returned at once
  clock.sleep_ms(0);
  EXPECT_EQ(clock.monotonic_ms(), 601'500u);
  // Wall seconds follow the milliseconds, fractions carried over.
  EXPECT_EQ(clock.wall_unix_s(), 1'601u);
  fake.advance_ms(500);
  EXPECT_EQ(clock.wall_unix_s(), 1'602u);
  EXPECT_THAT(fake.sleeps(), ElementsAre(600'000u, 0u));
}

}  // namespace
}  // namespace corvessa::protocol::testing
