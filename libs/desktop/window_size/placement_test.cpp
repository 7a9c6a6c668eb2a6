/*
 * Checks the placement arithmetic with tables of monitors and expected results, given as minimum
 * size, size, position and maximized flag. Centring always has an answer, while restoring may
 * refuse, so refusals have a table of their own. The numbers are exact, since Placement compares
 * its fields with plain equality.
 */
#include "desktop/window_size/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvessa::desktop::window_size {
namespace {

// Position and size are physical pixels; a scale of 2 therefore halves the logical room.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                double scale = 1.0) {
  return {.position = {x, y}, .size = {width, height}, .scale = scale};
}

TEST(CentredPlacement, SizesAndCentresOnTheMonitor) {
  struct Case {
    Monitor on;
    Placement expected;
  };
  // The frame adds 16 × 40 to the content before centring: (1920 − 1196) / 2 = 362 and (1080 −
  // 900) / 2 = 90. A monitor starting at x = 1920 shifts the first to 2282, and a scale of 2
  // doubles both to 724 and 180.
  const Case cases[] = {
      // 0.75 × 1920 and 0.92 × 1080 both lowered to the largest default.
      {monitor(0, 0, 1920, 1080), {{720, 440}, {1180, 860}, {362, 90}}},
      // The same, relative to a monitor right of the first.
      {monitor(1920, 0, 1920, 1080), {{720, 440}, {1180, 860}, {2282, 90}}},
      // The test display of the application's own tests.
      {monitor(0, 0, 1280, 1024), {{720, 440}, {960, 860}, {152, 62}}},
      // Too small for the default: the whole monitor less the frame.
      {monitor(0, 0, 800, 600), {{720, 440}, {784, 560}, {0, 0}}},
      // Smaller than the minimum too: the minimum shrinks, never below 320 × 240.
      {monitor(0, 0, 300, 200), {{320, 240}, {320, 240}, {0, 0}}},
      // Twice as many physical pixels: the same logical result.
      {monitor(0, 0, 3840, 2160, 2.0), {{720, 440}, {1180, 860}, {724, 180}}},
      // A scale below one counts as one.
      {monitor(0, 0, 1920, 1080, 0.5), {{720, 440}, {1180, 860}, {362, 90}}},
      // Halves round away from zero: (1025 − 900) / 2 = 62.5.
      {monitor(0, 0, 1280, 1025), {{720, 440}, {960, 860}, {152, 63}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(centred(c.on), c.expected) << c.on.size.width << "x" << c.on.size.height;
  }
}

TEST(RestoredPlacement, PutsTheSavedGeometryBackInsideItsMonitor) {
  struct Case {
    const char* what;
    Geometry saved;
    std::vector<Monitor> monitors;
    Placement expected;
  };
  // The oversized window is cut to 1280 − 16 by 720 − 40, which leaves no spare room and forces
  // the corner to 0, 0. With two monitors the title bar point is at 2000 + 120 = 2120, past the
  // first one's 1920. At −120, −24 the point falls exactly on 0, 0, which still counts as inside.
  // On the doubled monitor y is limited to 2160 − 740 × 2 = 680.
  const Case cases[] = {
      {"kept as saved",
       {.x = 100, .y = 80, .width = 1000, .height = 700},
       {monitor(0, 0, 1920, 1080)},
       {{720, 440}, {1000, 700}, {100, 80}}},
      {"too large for the monitor: clamped and pulled inside",
       {.x = 300, .y = 200, .width = 2000, .height = 2000},
       {monitor(0, 0, 1280, 720)},
       {{720, 440}, {1264, 680}, {0, 0}}},
      {"too small: grown to the minimum",
       {.x = 10, .y = 10, .width = 100, .height = 100},
       {monitor(0, 0, 1920, 1080)},
       {{720, 440}, {720, 440}, {10, 10}}},
      {"the first monitor under the title bar counts",
       {.x = 2000, .y = 100, .width = 800, .height = 600, .maximized = true},
       {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024)},
       {{720, 440}, {800, 600}, {2000, 100}, true}},
      {"a title bar just inside the left edge",
       {.x = -120, .y = -24, .width = 800, .height = 600},
       {monitor(0, 0, 1920, 1080)},
       {{720, 440}, {800, 600}, {0, 0}}},
      {"physical position, logical size on a doubled monitor",
       {.x = 3000, .y = 1800, .width = 1000, .height = 700},
       {monitor(0, 0, 3840, 2160, 2.0)},
       {{720, 440}, {1000, 700}, {1808, 680}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restored(c.saved, c.monitors), c.expected) << c.what;
  }
}

TEST(RestoredPlacement, FallsBackWhenNoMonitorShowsTheTitleBarOrTheSizeIsNoWindows) {
  const std::vector<Monitor> one{monitor(0, 0, 1920, 1080)};
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Adding the title bar offset to this must saturate; a sum that wrapped round would turn
  // negative.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    Geometry saved;
  };
  // The first four fail on position: 2500 + 120 is beyond 1920, while −121 + 120 and −25 + 24 both
  // miss the monitor by one pixel. The others have a title bar on the monitor, so only the check
  // of the saved sides can refuse them.
  const Case cases[] = {
      {"on an unplugged monitor", {.x = 2500, .y = 100, .width = 800, .height = 600}},
      {"title bar left of the monitor", {.x = -121, .y = 100, .width = 800, .height = 600}},
      {"title bar above the monitor", {.x = 100, .y = -25, .width = 800, .height = 600}},
      {"at the end of the range", {.x = kMax, .y = kMax, .width = 800, .height = 600}},
      {"negative width", {.x = 100, .y = 100, .width = -800, .height = 600}},
      {"zero height", {.x = 100, .y = 100, .width = 800, .height = 0}},
      {"absurdly large", {.x = 100, .y = 100, .width = 1e9, .height = 600}},
      {"not finite", {.x = 100, .y = 100, .width = 800, .height = kInfinity}},
      {"not a number", {.x = 100, .y = 100, .width = std::nan(""), .height = 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(restored(c.saved, one), std::nullopt) << c.what;
  // Without monitors there is nothing to search, so even a plausible geometry is refused.
  EXPECT_EQ(restored({.x = 100, .y = 100, .width = 800, .height = 600}, {}), std::nullopt);
}

}  // namespace
}  // namespace corvessa::desktop::window_size
