#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <string>

namespace corvessa::app {

// What the pages paint behind everything in the theme in force: the user's
// choice ("light", "dark"), else the desktop's. A view shows it until its
// page first paints, so that a window never flashes white.
GdkRGBA page_background(const std::optional<std::string>& theme, bool desktop_prefers_dark);

}  // namespace corvessa::app
