#pragma once

#include <optional>

#include "desktop/ports/tray.h"

namespace corvessa::desktop::tray {

// The panel's inner size in logical pixels, and its distance from the
// icon and from the edges of the work area in physical ones.
inline constexpr double kPanelWidth = 340;
inline constexpr double kPanelHeight = 440;
inline constexpr double kPanelMargin = 8;

// The nearest pixel, halves away from zero, saturating at the limits of a
// 32-bit integer; not a number gives 0.
PixelPoint to_pixel(double x, double y);

// The icon's rectangle in physical pixels.
IconRect to_physical(const IconRect& icon, double scale);

// Where the panel's top left corner goes, in physical pixels: centred on the
// icon and kept inside the work area, above an icon in the lower half of the
// area (a bottom panel), below it otherwise (a top bar). Without a work area
// the space is unbounded to the right and below.
PixelPoint panel_corner(const IconRect& physical_icon, double scale,
                        const std::optional<WorkArea>& area);

}  // namespace corvessa::desktop::tray
