#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <string>
#include <string_view>

// The product symbol: one drawing behind the launcher's icon, the tray's
// pictures, the windows' icon and the web UI's symbol.
namespace corvessa::app {

std::string_view symbol_svg();

// The symbol's drawing without its outer element, to be placed inside
// another drawing in the symbol's 48 × 48 units.
std::string_view symbol_drawing();

// An SVG text as a picture of `size` × `size` pixels, owned by the caller.
std::expected<GdkPixbuf*, std::string> render_svg(std::string_view svg, int size);

}  // namespace corvessa::app
