/*
 * Hands out the symbol's SVG text, cuts its inner drawing out of it, and turns SVG text into
 * pixels through GdkPixbuf's loader. The two text functions return views and copy nothing, while
 * render_svg gives a new reference or the reason it failed.
 */
#include "app/symbol.h"

namespace corvessa::embedded {
std::string_view symbol_svg();
}  // namespace corvessa::embedded

namespace corvessa::app {

std::string_view symbol_svg() { return embedded::symbol_svg(); }

std::string_view symbol_drawing() {
  const std::string_view svg = symbol_svg();
  const std::size_t open = svg.find("<svg");
  // Text before the root tag is skipped, and the last closing tag ends the cut, so nested svg
  // elements stay whole. With '>' at 10 and the closing tag at 15, the 4 characters from 11 to 14
  // are returned.
  const std::size_t begin = open == std::string_view::npos ? open : svg.find('>', open);
  const std::size_t end = svg.rfind("</svg>");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return {};
  return svg.substr(begin + 1, end - begin - 1);
}

std::expected<GdkPixbuf*, std::string> render_svg(std::string_view svg, int size) {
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
  std::expected<GdkPixbuf*, std::string> result = std::unexpected("no picture");
  if (error != nullptr) {
    result = std::unexpected(std::string(error->message));
    g_error_free(error);
  } else if (pixbuf != nullptr && gdk_pixbuf_get_width(pixbuf) == size &&
             gdk_pixbuf_get_height(pixbuf) == size) {
    // The loader owns its pixbuf; this reference keeps the picture alive once the loader is
    // released.
    result = GDK_PIXBUF(g_object_ref(pixbuf));
  }
  g_object_unref(loader);
  return result;
}

}  // namespace corvessa::app
