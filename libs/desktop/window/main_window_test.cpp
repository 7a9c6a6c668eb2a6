/*
 * Drives the window helpers against a fake application whose event loop runs only when the test
 * calls run_all. Posted window requests therefore stay pending until then, and the fakes record
 * which requests and web events came out.
 */
#include "desktop/window/main_window.h"

#include <gtest/gtest.h>

#include "desktop/testing/test_app.h"

namespace corvessa::desktop::main_window {
namespace {

using testing::FakeWindows;

TEST(MainWindow, NavigateBringsTheHiddenWindowBackBeforeThePagesHear) {
  testing::TestApp t;
  t.windows->add(kMainWindow, FakeWindows::State{.visible = false, .minimized = true});

  navigate(*t.app, "settings");
  EXPECT_TRUE(t.windows->requests().empty()) << "window requests wait for the event loop";
  t.ui->run_all();

  EXPECT_EQ(t.windows->requests(),
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_TRUE(t.windows->state(kMainWindow)->focused);
  ASSERT_EQ(t.views->received().size(), 1u);
  EXPECT_EQ(t.views->received()[0], (WebEvent{"navigate", "settings"}));
}

TEST(MainWindow, WithoutAMainWindowTheEventStillGoes) {
  testing::TestApp t;
  // Replaced in the fixture and in the application alike, so code and assertions look at the same
  // empty fake. The task posted by show returns early there, and the event is sent regardless.
  t.windows = std::make_shared<FakeWindows>();
  t.app->windows = t.windows;

  navigate(*t.app, "logout");
  t.ui->run_all();
  EXPECT_TRUE(t.windows->requests().empty());
  EXPECT_EQ(t.views->received().size(), 1u);
}

TEST(MainWindow, QuitEndsTheLoop) {
  testing::TestApp t;
  quit(*t.app);
  EXPECT_TRUE(t.ui->exit_asked());
}

TEST(MainWindow, QuitStopsTheServiceAndAStartInFlight) {
  testing::TestApp t;
  t.app->state.slot.with([](Slot& slot) { slot.emplace<slot::Starting>(); });
  // Read before quitting, because the test asks only that stopping raises the generation, whatever
  // its value.
  const std::uint64_t generation = t.app->state.start_generation;
  quit(*t.app);
  EXPECT_TRUE(t.app->state.slot.with(
      [](Slot& slot) { return std::holds_alternative<slot::Stopped>(slot); }));
  EXPECT_GT(t.app->state.start_generation, generation);
}

}  // namespace
}  // namespace corvessa::desktop::main_window
