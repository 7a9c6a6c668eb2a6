#include "desktop/links/busy_targets.h"

#include <gtest/gtest.h>

namespace corvessa::desktop::links {
namespace {

TEST(BusyTargets, AClickIsIgnoredWhileItsOpeningRunsAndFiveSecondsAfter) {
  BusyTargets busy;
  EXPECT_TRUE(busy.claim("/drive?x=1", 1'000));
  EXPECT_FALSE(busy.claim("/drive?x=1", 2'000));
  // Another query is another page.
  EXPECT_TRUE(busy.claim("/drive?x=2", 2'000));

  busy.finish("/drive?x=1", 10'000);
  EXPECT_FALSE(busy.claim("/drive?x=1", 14'999));
  EXPECT_TRUE(busy.claim("/drive?x=1", 15'000));
}

TEST(BusyTargets, AnOpeningThatNeverEndsHoldsItsPageAMinuteAtMost) {
  BusyTargets busy;
  EXPECT_TRUE(busy.claim("/account-settings", 0));
  EXPECT_FALSE(busy.claim("/account-settings", 59'999));
  EXPECT_TRUE(busy.claim("/account-settings", 60'000));
}

TEST(BusyTargets, AnEndAfterTheEntryExpiredHoldsThePageAgain) {
  BusyTargets busy;
  EXPECT_TRUE(busy.claim("/drive", 0));
  EXPECT_TRUE(busy.claim("/altro", 70'000));  // sweeps "/drive" away
  busy.finish("/drive", 70'000);
  EXPECT_FALSE(busy.claim("/drive", 74'000));
}

}  // namespace
}  // namespace corvessa::desktop::links
