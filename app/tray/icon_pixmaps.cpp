#include "app/tray/icon_pixmaps.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace corvessa::embedded {
std::string_view tray_svg();
}  // namespace corvessa::embedded

namespace corvessa::app::tray {
namespace {

constexpr std::string_view kStateClass = "class=\"state-0\"";

// The drawing shows the state its root element's class names.
std::string drawing_of(int icon) {
  std::string svg(embedded::tray_svg());
  const std::size_t at = svg.find(kStateClass);
  if (at != std::string::npos) {
    svg.replace(at, kStateClass.size(), "class=\"state-" + std::to_string(icon) + "\"");
  }
  return svg;
}

Pixmap to_argb(GdkPixbuf* pixbuf, int size) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  Pixmap out{.size = size};
  out.argb.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < size; ++x) {
      const guint8* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      out.argb.insert(out.argb.end(), {alpha ? p[3] : guint8{255}, p[0], p[1], p[2]});
    }
  }
  return out;
}

std::expected<Pixmap, std::string> render(const std::string& svg, int size) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", &error);
  if (loader == nullptr) {
    std::string why = error->message;
    g_error_free(error);
    return std::unexpected(why);
  }
  gdk_pixbuf_loader_set_size(loader, size, size);
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guint8*>(svg.data()),
                                               svg.size(), &error);
  // Closed in every case; a second error is of no more use than the first.
  const bool read = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) && written;
  GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::expected<Pixmap, std::string> result = std::unexpected("no picture");
  if (error != nullptr) {
    result = std::unexpected(std::string(error->message));
    g_error_free(error);
  } else if (pixbuf != nullptr && gdk_pixbuf_get_width(pixbuf) == size &&
             gdk_pixbuf_get_height(pixbuf) == size) {
    result = to_argb(pixbuf, size);
  }
  g_object_unref(loader);
  return result;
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
