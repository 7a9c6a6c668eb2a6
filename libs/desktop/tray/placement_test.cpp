#include "desktop/tray/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace corvessa::desktop::tray {
namespace {

constexpr WorkArea kFullHd{0, 0, 1920, 1080};

struct PlacementCase {
  const char* name;
  IconRect icon;  // physical
  double scale;
  std::optional<WorkArea> area;
  PixelPoint corner;
};

// Named in the test list by the case alone.
void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class PanelCorner : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PanelCorner, KeepsThePanelBesideTheIconAndInsideTheArea) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(panel_corner(c.icon, c.scale, c.area), c.corner);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PanelCorner,
    ::testing::Values(
        // Clamped to 1920 - 340 - 8, above the icon: 1050 - 440 - 8.
        PlacementCase{"BottomRight", {1850, 1050, 24, 24}, 1, kFullHd, {1572, 602}},
        PlacementCase{"TopBarLeft", {100, 0, 24, 28}, 1, kFullHd, {8, 36}},
        PlacementCase{"TopBarMiddle", {948, 0, 24, 28}, 1, kFullHd, {790, 36}},
        PlacementCase{"TopBarRight", {1890, 0, 24, 28}, 1, kFullHd, {1572, 36}},
        PlacementCase{"BottomLeft", {0, 1056, 24, 24}, 1, kFullHd, {8, 608}},
        // A panel at the left or right edge: the icon's height decides the side.
        PlacementCase{"LeftDockLowerHalf", {0, 700, 48, 48}, 1, kFullHd, {8, 252}},
        PlacementCase{"RightDockUpperHalf", {1872, 200, 48, 48}, 1, kFullHd, {1572, 256}},
        // Twice the pixels: the panel is 680 x 880, the margin stays 8.
        PlacementCase{"BottomRightAtTwice",
                      {3700, 2100, 48, 48},
                      2,
                      WorkArea{0, 0, 3840, 2160},
                      {3152, 1212}},
        PlacementCase{"TopBarAtTwice", {200, 0, 48, 56}, 2, WorkArea{0, 0, 3840, 2160}, {8, 64}},
        // A work area of a second monitor, offset from the origin.
        PlacementCase{
            "SecondMonitor", {1930, 10, 24, 24}, 1, WorkArea{1920, 0, 1280, 1024}, {1928, 42}},
        // Taller than the work area: pinned to its top, on either side.
        PlacementCase{"TallPanelTopBar", {100, 0, 24, 28}, 1, WorkArea{0, 0, 800, 400}, {8, 0}},
        PlacementCase{"TallPanelBottom", {100, 380, 24, 20}, 1, WorkArea{0, 0, 800, 400}, {8, 8}},
        // Narrower than the panel: the left margin wins.
        PlacementCase{"NarrowArea", {100, 0, 24, 28}, 1, WorkArea{0, 0, 300, 1080}, {8, 36}},
        // A point the desktop reports outside the work area, on any side.
        PlacementCase{"BelowTheArea", {1850, 1200, 24, 24}, 1, kFullHd, {1572, 632}},
        PlacementCase{"AboveTheArea", {100, -300, 24, 28}, 1, kFullHd, {8, 8}},
        PlacementCase{"LeftOfTheArea", {-500, 10, 24, 28}, 1, kFullHd, {8, 46}},
        PlacementCase{"RightOfTheArea", {2500, 1050, 24, 24}, 1, kFullHd, {1572, 602}},
        PlacementCase{"BelowTheSecondMonitor",
                      {1930, 1100, 24, 24},
                      1,
                      WorkArea{1920, 0, 1280, 1024},
                      {1928, 576}},
        // No monitor: unbounded to the right and below, so below the icon.
        PlacementCase{"NoMonitor", {1850, 1050, 24, 24}, 1, std::nullopt, {1692, 1082}},
        PlacementCase{"NoMonitorAtOrigin", {0, 0, 0, 0}, 1, std::nullopt, {8, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToPhysical, ScalesOnlyLogicalRectangles) {
  EXPECT_EQ(to_physical({10, 20, 24, 24, false}, 2), (IconRect{20, 40, 48, 48, true}));
  EXPECT_EQ(to_physical({10, 20, 24, 24, true}, 2), (IconRect{10, 20, 24, 24, true}));
}

TEST(ToPixel, RoundsHalvesAwayFromZeroAndSaturates) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  EXPECT_EQ(to_pixel(2.5, -2.5), (PixelPoint{3, -3}));
  EXPECT_EQ(to_pixel(2.4, -2.6), (PixelPoint{2, -3}));
  EXPECT_EQ(to_pixel(1e12, -1e12), (PixelPoint{kMax, kMin}));
  EXPECT_EQ(to_pixel(std::nan(""), std::numeric_limits<double>::infinity()), (PixelPoint{0, kMax}));
}

}  // namespace
}  // namespace corvessa::desktop::tray
