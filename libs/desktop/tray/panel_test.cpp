/*
 * Plays clicks on the icon and losses of focus against a fake tray that records the requests made
 * to the panel, with a clock moved by hand. The fixture creates the panel in its constructor, so
 * tests about creation, or about a missing panel, make an application of their own. Positions are
 * compared as the exact "move" request.
 */
#include "desktop/tray/panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Physical already, so `to_physical` leaves it alone at every scale.
constexpr IconRect kBottomRight{1850, 1050, 24, 24, true};

class PanelTest : public ::testing::Test {
 protected:
  PanelTest() { EXPECT_TRUE(create_panel(*t.app)); }

  testing::FakeTray& tray() { return *t.tray; }

  testing::TestApp t;
};

TEST_F(PanelTest, IsBuiltHiddenAndTitledInTheSettingsLanguage) {
  testing::TestApp italian;
  (void)settings::update(*italian.paths, [](settings::Settings& s) { s.language = "it"; });
  ASSERT_TRUE(create_panel(*italian.app));
  EXPECT_EQ(italian.tray->panel_title(), "Corvessa – stato");
  EXPECT_FALSE(italian.tray->panel_visible());
}

TEST_F(PanelTest, TheShellsRefusalIsTheAnswer) {
  testing::TestApp other;
  other.tray->refuse_panel("no display");
  EXPECT_EQ(create_panel(*other.app), std::unexpected<std::string>("no display"));
}

TEST_F(PanelTest, AClickShowsItBesideTheIconAndASecondHidesIt) {
  toggle_panel(*t.app, kBottomRight);
  // Centring gives 1850 + 12 - 170 = 1692, held to 1920 - 340 - 8 = 1572; above the icon is 1050 -
  // 440 - 8 = 602.
  EXPECT_THAT(tray().panel_requests(), ElementsAre("move 1572,602", "show", "focus"));
  EXPECT_EQ(tray().asked_point(), (PixelPoint{1850, 1050}));
  EXPECT_TRUE(tray().panel_visible());

  toggle_panel(*t.app, kBottomRight);
  EXPECT_EQ(tray().panel_requests().back(), "hide");
  EXPECT_FALSE(tray().panel_visible());
}

TEST_F(PanelTest, TheClickThatTookTheFocusAwayLeavesItClosed) {
  toggle_panel(*t.app, kBottomRight);
  // The click on the icon first takes the focus from the open panel.
  tray().blur_panel();
  EXPECT_FALSE(tray().panel_visible());
  // One millisecond inside the limit, so the click is still taken for the one that closed the
  // panel.
  t.clock->advance_ms(kBlurClickMs - 1);
  toggle_panel(*t.app, kBottomRight);
  EXPECT_FALSE(tray().panel_visible());

  // A click of its own, later, opens it again.
  t.clock->advance_ms(1);
  toggle_panel(*t.app, kBottomRight);
  EXPECT_TRUE(tray().panel_visible());
}

TEST_F(PanelTest, LogicalRectanglesAreScaledAndThePanelIsTwiceAsLarge) {
  tray().set_scale(2.0);
  tray().set_work_area(WorkArea{0, 0, 3840, 2160});
  toggle_panel(*t.app, {1850, 1050, 24, 24, false});
  // The point is doubled with the rectangle. The panel becomes 680 by 880, so its corner is at
  // 3840 - 680 - 8 and 2100 - 880 - 8.
  EXPECT_EQ(tray().asked_point(), (PixelPoint{3700, 2100}));
  EXPECT_EQ(tray().panel_requests().front(), "move 3152,1212");
}

TEST_F(PanelTest, WithoutScaleOrMonitorItOpensBelowTheIcon) {
  tray().set_scale(std::nullopt);
  tray().set_work_area(std::nullopt);
  toggle_panel(*t.app, {100, 0, 24, 28, false});
  // The scale falls back to 1. Centring gives 100 + 12 - 170 = -58, held to the margin of 8, and
  // below the icon is 0 + 28 + 8 = 36.
  EXPECT_EQ(tray().panel_requests().front(), "move 8,36");
}

TEST(PanelMissing, AClickShowsTheMainWindowInstead) {
  testing::TestApp t;
  t.windows->add(kMainWindow, {.visible = false});
  toggle_panel(*t.app, kBottomRight);
  t.ui->run_all();
  EXPECT_TRUE(t.windows->state(kMainWindow)->visible);
  EXPECT_THAT(t.tray->panel_requests(), IsEmpty());
}

TEST_F(PanelTest, HideAsksOnlyAnExistingPanel) {
  // Only existence is checked, so a panel already hidden is asked as well.
  hide_panel(*t.app);
  EXPECT_THAT(tray().panel_requests(), ElementsAre("hide"));

  testing::TestApp without;
  hide_panel(*without.app);
  EXPECT_THAT(without.tray->panel_requests(), IsEmpty());
}

}  // namespace
}  // namespace corvessa::desktop::tray
