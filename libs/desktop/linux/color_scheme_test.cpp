/*
 * Runs the portal reading and the follower against a fake portal on a private bus, and the
 * follower's filter of repeated readings against fake windows with no bus at all. The follower's
 * thread hands its work to a fake event loop that the test turns by hand, so the bus tests poll
 * until a theme lands. The bus has to be up before the fake portal and the follower connect, and a
 * machine without a bus daemon skips those tests.
 */
#include "desktop/linux/color_scheme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/testing/patience.h"
#include "desktop/testing/fake_portal.h"
#include "desktop/testing/scoped_env.h"
#include "desktop/testing/test_app.h"
#include "platform/testing/temp_dir.h"
#include "service/testing/private_bus.h"

namespace corvessa::desktop::linux {
namespace {

using namespace std::chrono_literals;

// Turns the fake event loop until the main window has had `theme` set.
bool window_gets(testing::TestApp& t, Theme theme) {
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  for (;;) {
    t.ui->run_all();
    // A window that already holds the awaited theme would pass before anything was set, so at
    // least one request must have been recorded too.
    if (t.windows->state(kMainWindow)->theme == theme && !t.windows->requests().empty()) {
      return true;
    }
    // Checked after the look at the window, so a theme that lands on the last turn still counts.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

TEST(ColorScheme, ThePortalsAnswerGivesTheTheme) {
  platform::testing::TempDir dir;
  std::optional<service::testing::PrivateBus> bus =
      service::testing::PrivateBus::start(dir.path(), false);
  if (!bus) GTEST_SKIP() << "no dbus-daemon";
  // No portal on the bus.
  EXPECT_EQ(color_scheme(), Theme::kDefault);

  testing::FakePortal portal;
  ASSERT_TRUE(portal.serving());
  struct Case {
    std::optional<std::string> answer;
    Theme expected;
  };
  // Answers are GVariant text, where one pair of angle brackets is one wrapper. Two written
  // wrappers are still looked through, so "<<uint32 2>>" gives light, while a third ends in the
  // default. A byte 1 counts like a uint32 1; an int32 1 and a string do not.
  const Case cases[] = {
      // As the portal wraps it: a variant inside the reply's variant.
      {"<uint32 0>", Theme::kDefault},
      {"<uint32 1>", Theme::kDark},
      {"<uint32 2>", Theme::kLight},
      {"<uint32 3>", Theme::kDefault},
      // Unwrapped, and wrapped once more.
      {"uint32 1", Theme::kDark},
      {"<<uint32 2>>", Theme::kLight},
      {"<<<uint32 1>>>", Theme::kDefault},
      {"<byte 0x01>", Theme::kDark},
      {"<int32 1>", Theme::kDefault},
      {"<'dark'>", Theme::kDefault},
      {std::nullopt, Theme::kDefault},
  };
  for (const Case& c : cases) {
    portal.answer(c.answer);
    EXPECT_EQ(color_scheme(), c.expected) << c.answer.value_or("an error");
  }
}

TEST(ColorScheme, WithoutASessionBusThereIsNoPreference) {
  testing::ScopedEnv env;
  // No socket exists at this address, so the connection fails and the reading falls back to the
  // default.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvessa-bus");
  EXPECT_EQ(color_scheme(), Theme::kDefault);
}

TEST(FollowColorScheme, TheWindowFollowsWhatThePortalAnnouncesWithoutAskingAgain) {
  platform::testing::TempDir dir;
  std::optional<service::testing::PrivateBus> bus =
      service::testing::PrivateBus::start(dir.path(), false);
  if (!bus) GTEST_SKIP() << "no dbus-daemon";
  // On the bus before the follower starts, so that the first reading already finds dark.
  testing::FakePortal portal("<uint32 1>");
  ASSERT_TRUE(portal.serving());
  testing::TestApp t;
  follow_color_scheme(t.app);
  ASSERT_TRUE(window_gets(t, Theme::kDark));

  // Each theme is awaited before the next is announced; otherwise a later one could replace it
  // before the window was looked at.
  portal.announce(2);
  ASSERT_TRUE(window_gets(t, Theme::kLight));
  portal.announce(1);
  ASSERT_TRUE(window_gets(t, Theme::kDark));
  portal.announce(0);
  ASSERT_TRUE(window_gets(t, Theme::kDefault));
  // Dark from the first reading, then light, dark and default from the three announcements.
  EXPECT_EQ(t.windows->requests().size(), 4u);
  // One reading at the start, on the connection the thread keeps.
  EXPECT_EQ(portal.reads(), 1);
  EXPECT_EQ(portal.readers(), 1u);
}

TEST(FollowColorScheme, APortalThatStartsLaterIsAsked) {
  platform::testing::TempDir dir;
  std::optional<service::testing::PrivateBus> bus =
      service::testing::PrivateBus::start(dir.path(), false);
  if (!bus) GTEST_SKIP() << "no dbus-daemon";
  testing::TestApp t;
  follow_color_scheme(t.app);
  // No portal yet: no preference.
  ASSERT_TRUE(window_gets(t, Theme::kDefault));

  // The default seen above proves that the first reading is over. Nothing is announced here, so
  // dark can arrive only if the follower asks again once the portal is there.
  testing::FakePortal portal("<uint32 1>");
  ASSERT_TRUE(portal.serving());
  EXPECT_TRUE(window_gets(t, Theme::kDark));
}

TEST(ThemeFollower, TheWindowHearsTheFirstReadingAndEveryChange) {
  testing::TestApp t;
  ThemeFollower follower;
  // The first reading is passed on even though it is the default, because nothing has been
  // remembered yet; the second equals it and is dropped.
  follower.apply(t.app, Theme::kDefault);
  follower.apply(t.app, Theme::kDefault);
  t.ui->run_all();
  EXPECT_EQ(t.windows->requests(), (std::vector<std::string>{"set_theme main"}));

  follower.apply(t.app, Theme::kDark);
  t.ui->run_all();
  EXPECT_EQ(t.windows->state(kMainWindow)->theme, Theme::kDark);
  follower.apply(t.app, Theme::kLight);
  follower.apply(t.app, Theme::kLight);
  t.ui->run_all();
  EXPECT_EQ(t.windows->state(kMainWindow)->theme, Theme::kLight);
  // Default, dark and light made one request each; the repeated readings added none.
  EXPECT_EQ(t.windows->requests().size(), 3u);
}

TEST(ThemeFollower, AReadingWithoutAWindowIsRememberedAllTheSame) {
  testing::TestApp t;
  auto bare = std::make_shared<testing::FakeWindows>();
  t.app->windows = bare;
  ThemeFollower follower;
  follower.apply(t.app, Theme::kDark);
  t.ui->run_all();
  EXPECT_TRUE(bare->requests().empty());

  // Only the next change reaches a window made later.
  bare->add(kMainWindow);
  // Dark was remembered while there was no window, so this repeat is no change and the new window
  // does not hear of it.
  follower.apply(t.app, Theme::kDark);
  t.ui->run_all();
  EXPECT_TRUE(bare->requests().empty());
  follower.apply(t.app, Theme::kLight);
  t.ui->run_all();
  EXPECT_EQ(bare->state(kMainWindow)->theme, Theme::kLight);
}

}  // namespace
}  // namespace corvessa::desktop::linux
