/*
 * Checks the tray icon against a fake tray that keeps the last look and can play clicks and menu
 * choices. The tests change the application's state, create or refresh the icon, drain the event
 * loop where needed, then read the look and the events the pages received. The settings are
 * written first, since `create` takes the language from them.
 */
#include "desktop/tray/icon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "desktop/bridge/refresh.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop::tray {
namespace {

using engine::events::EngineState;
using engine::events::PauseReason;

class IconTest : public ::testing::Test {
 protected:
  IconTest() {
    (void)settings::update(*t.paths, [](settings::Settings& s) {
      s.language = "en";
      s.email = "anna@example.com";
    });
  }

  std::size_t service_changed() const {
    const auto& received = t.views->received();
    return std::ranges::count_if(received,
                                 [](const WebEvent& e) { return e.name == "service-changed"; });
  }
  void add_attention(int n) {
    t.app->state.attention.with([&](auto& attention) {
      // Keys restart at "/file0" on each call, so calls do not add up: 2 and then 3 leave 3
      // entries.
      for (int i = 0; i < n; ++i) attention["/file" + std::to_string(i)] = Logged{};
    });
  }

  testing::TestApp t;
};

TEST_F(IconTest, StartsWithTheLookOfTheMoment) {
  add_attention(2);
  ASSERT_TRUE(create(t.app));
  const TrayLook& look = *t.tray->look();
  EXPECT_EQ(look.icon, 2);
  EXPECT_EQ(look.tooltip, "Corvessa: Not signed in · files to check: 2");
  EXPECT_EQ(look.menu.front().label, "Not signed in");
  // Counted from the end: logout, separator, pause or resume, quit.
  EXPECT_EQ(look.menu[look.menu.size() - 4].id, "logout");
}

TEST_F(IconTest, TheShellsRefusalIsTheAnswer) {
  t.tray->refuse_create("no watcher");
  EXPECT_EQ(create(t.app), std::unexpected<std::string>("no watcher"));
  EXPECT_FALSE(t.tray->created());
}

TEST_F(IconTest, ARefreshFollowsTheStateAndTellsThePages) {
  ASSERT_TRUE(create(t.app));
  t.app->state.engine_state.with(
      [](auto& state) { state = EngineState::Paused{PauseReason::kUser}; });
  add_attention(3);

  bridge::refresh_tray(*t.app);
  t.ui->run_all();
  const TrayLook& look = *t.tray->look();
  EXPECT_EQ(look.icon, 3);
  EXPECT_EQ(look.tooltip, "Corvessa: Sync paused · files to check: 3");
  EXPECT_EQ(look.menu.front().label, "Sync paused");
  EXPECT_EQ(look.menu[look.menu.size() - 2].id, "resume");
  // One event in all: creating the icon sends none, the refresh sends one.
  EXPECT_EQ(service_changed(), 1u);
}

TEST_F(IconTest, WithoutAnIconThePagesStillHearOfTheChange) {
  bridge::refresh_tray(*t.app);
  t.ui->run_all();
  EXPECT_FALSE(t.tray->created());
  EXPECT_EQ(service_changed(), 1u);
}

TEST_F(IconTest, TheMenuAndTheClicksReachTheirActions) {
  ASSERT_TRUE(create(t.app));
  // Without a panel the click would show the main window instead.
  ASSERT_TRUE(t.tray->create_panel("panel", [] {}));
  t.tray->click({1850, 1050, 24, 24, true});
  EXPECT_TRUE(t.tray->panel_visible());

  t.tray->choose("settings");
  t.ui->run_all();
  EXPECT_THAT(t.views->received(), ::testing::Contains(WebEvent{"navigate", "settings"}));
}

TEST_F(IconTest, HandlersOutlivingTheApplicationDoNothing) {
  // Held here so that the fake, with its handlers, survives the application that registered them.
  auto tray = std::make_shared<testing::FakeTray>();
  {
    testing::TestApp gone;
    gone.app->tray = tray;
    ASSERT_TRUE(create(gone.app));
  }
  // Both handlers now fail to lock their weak pointer and return.
  tray->choose("quit");
  tray->click({0, 0, 0, 0, true});
  EXPECT_FALSE(tray->panel_visible());
}

}  // namespace
}  // namespace corvessa::desktop::tray
