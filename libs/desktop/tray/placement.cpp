/*
 * Works out where the panel goes, in doubles, and rounds to whole pixels only at the end. Callers
 * convert the icon with `to_physical` first, since `panel_corner` takes its rectangle as physical
 * and uses the scale for the panel's size alone.
 */
#include "desktop/tray/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvessa::desktop::tray {
namespace {

int nearest(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The limits are tested before the cast, which is undefined for a value out of range.
  if (rounded >= std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<int>(rounded);
}

}  // namespace

PixelPoint to_pixel(double x, double y) { return {nearest(x), nearest(y)}; }

IconRect to_physical(const IconRect& icon, double scale) {
  // The flag keeps a rectangle from being scaled twice.
  if (icon.physical) return icon;
  return {icon.x * scale, icon.y * scale, icon.width * scale, icon.height * scale, true};
}

PixelPoint panel_corner(const IconRect& icon, double scale, const std::optional<WorkArea>& area) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  // Half of this height is beyond any real icon, so a missing area picks the place below.
  const WorkArea a = area.value_or(WorkArea{0, 0, kLargest, kLargest});
  const double width = kPanelWidth * scale;
  const double height = kPanelHeight * scale;

  const double lo = a.x + kPanelMargin;
  // Never less than `lo`, as `std::clamp` requires: in an area 300 wide, 300 - 340 - 8 is negative
  // and x becomes 8.
  const double hi = std::max(a.x + a.width - width - kPanelMargin, lo);
  const double x = std::clamp(icon.x + icon.width / 2 - width / 2, lo, hi);

  // Clamped on both sides: the point the desktop reports may lie outside
  // the work area, above or below it.
  const double y =
      icon.y - a.y > a.height / 2
          ? std::min(std::max(icon.y - height - kPanelMargin, a.y + kPanelMargin),
                     std::max(a.y + a.height - height - kPanelMargin, a.y + kPanelMargin))
          : std::clamp(
                icon.y + icon.height + kPanelMargin,
                std::min(a.y + kPanelMargin, std::max(a.y + a.height - height - kPanelMargin, a.y)),
                std::max(a.y + a.height - height - kPanelMargin, a.y));
  // In an area only 400 high a panel of 440 does not fit: y is 8 for an icon in the lower half, 0
  // for one in the upper.
  return to_pixel(x, y);
}

}  // namespace corvessa::desktop::tray
