/*
 * Checks a second launch with fakes for the clock, event loop, windows and notifier. The fake
 * clock records the 800 ms wait, so the tests need not sit through it. Each test calls
 * raise_or_tell, lets run_focus_check turn the loop, then looks at what the windows and the
 * notifier recorded.
 */
#include "desktop/linux/raise_or_tell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/patience.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop::linux {
namespace {

using namespace std::chrono_literals;

// Turns the fake event loop until the focus check of the second-launch
// thread has run.
void run_focus_check(testing::TestApp& t) {
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  // The spawned thread starts in its own time; its recorded sleep is the first sign of it. If it
  // never comes, the comparison below fails on an empty list.
  while (t.clock->sleeps().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(t.clock->sleeps(), (std::vector<std::uint64_t>{800}));
  while (t.ui->run_all() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
}

TEST(RaiseOrTell, TheTokenPresentsTheWindowAndAFocusedWindowNeedsNoNotice) {
  testing::TestApp t;
  raise_or_tell(*t.app, "launch-token");
  run_focus_check(t);
  EXPECT_EQ(t.windows->state(kMainWindow)->startup_id, "launch-token");
  EXPECT_TRUE(t.windows->state(kMainWindow)->focused);
  EXPECT_TRUE(t.notifier->shown().empty());
}

TEST(RaiseOrTell, AWindowWithoutTheFocusIsAnnounced) {
  testing::TestApp t;
  raise_or_tell(*t.app, std::nullopt);
  run_focus_check(t);
  EXPECT_TRUE(t.windows->requests().empty());
  ASSERT_EQ(t.notifier->shown().size(), 1u);
  EXPECT_EQ(t.notifier->shown()[0].title, "Corvessa");
}

TEST(RaiseOrTell, AFocusThatCannotBeAskedShowsNothing) {
  testing::TestApp t;
  // The focus query then gives no answer, which differs from the "false" that brings the
  // notification.
  t.windows->at(kMainWindow).answers = false;
  raise_or_tell(*t.app, std::nullopt);
  run_focus_check(t);
  EXPECT_TRUE(t.notifier->shown().empty());
}

}  // namespace
}  // namespace corvessa::desktop::linux
