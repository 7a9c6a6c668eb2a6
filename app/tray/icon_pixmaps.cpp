/*
 * Draws the tray pictures from one embedded SVG. The drawing's text is edited first, with the
 * symbol put in and the state's class set, then rendered anew at each size and repacked into the
 * byte order that Pixmap holds. A size that fails ends the call with its error, so callers get all
 * sizes or none.
 */
#include "app/tray/icon_pixmaps.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "app/symbol.h"

namespace corvessa::embedded {
std::string_view tray_svg();
}  // namespace corvessa::embedded

namespace corvessa::app::tray {
namespace {

// Both markers must match the drawing's text exactly; where one is not found, that part stays as
// it is.
constexpr std::string_view kStateClass = "class=\"state-0\"";
constexpr std::string_view kSymbolPlace = "<!-- symbol -->";

// The drawing shows the state its root element's class names, over the
// product symbol.
std::string drawing_of(int icon) {
  std::string svg(embedded::tray_svg());
  if (const std::size_t at = svg.find(kSymbolPlace); at != std::string::npos) {
    svg.replace(at, kSymbolPlace.size(), symbol_drawing());
  }
  if (const std::size_t at = svg.find(kStateClass); at != std::string::npos) {
    svg.replace(at, kStateClass.size(), "class=\"state-" + std::to_string(icon) + "\"");
  }
  return svg;
}

Pixmap to_argb(GdkPixbuf* pixbuf, int size) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // Rows may be padded, so each is found by the stride, not by width times channels.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  Pixmap out{.size = size};
  out.argb.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < size; ++x) {
      const guint8* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      // Alpha moves to the front: RGBA 10, 20, 30, 255 becomes 255, 10, 20, 30. Without an alpha
      // channel the pixel counts as opaque.
      out.argb.insert(out.argb.end(), {alpha ? p[3] : guint8{255}, p[0], p[1], p[2]});
    }
  }
  return out;
}

std::expected<Pixmap, std::string> render(const std::string& svg, int size) {
  std::expected<GdkPixbuf*, std::string> pixbuf = render_svg(svg, size);
  if (!pixbuf) return std::unexpected(pixbuf.error());
  Pixmap pixmap = to_argb(*pixbuf, size);
  g_object_unref(*pixbuf);
  return pixmap;
}

}  // namespace

std::expected<std::vector<Pixmap>, std::string> render_icon(int icon) {
  const std::string svg = drawing_of(icon);
  std::vector<Pixmap> pixmaps;
  for (int size : kIconSizes) {
    std::expected<Pixmap, std::string> pixmap = render(svg, size);
    if (!pixmap) return std::unexpected(pixmap.error());
    pixmaps.push_back(std::move(*pixmap));
  }
  return pixmaps;
}

}  // namespace corvessa::app::tray
