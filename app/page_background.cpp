/*
 * Turns a stored theme name, or failing that the desktop's preference, into one of two opaque
 * colours.
 */
#include "app/page_background.h"

namespace corvessa::app {
namespace {

// The style sheet's background of each theme.
constexpr GdkRGBA kLight{
    .red = 0xf5 / 255.0, .green = 0xf6 / 255.0, .blue = 0xf8 / 255.0, .alpha = 1};
constexpr GdkRGBA kDark{
    .red = 0x17 / 255.0, .green = 0x1a / 255.0, .blue = 0x20 / 255.0, .alpha = 1};

}  // namespace

GdkRGBA page_background(const std::optional<std::string>& theme, bool desktop_prefers_dark) {
  if (theme == "light") return kLight;
  if (theme == "dark") return kDark;
  // No theme and an unknown name such as "blue" both end here.
  return desktop_prefers_dark ? kDark : kLight;
}

}  // namespace corvessa::app
