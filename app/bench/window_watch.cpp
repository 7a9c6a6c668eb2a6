/*
 * Finds a top-level window by its exact title and judges from its pixels whether its page has been
 * drawn. painted() goes from title to window through find_window(), fetches the window's image and
 * hands it to content_pixels(), which counts what stands out from the commonest colour. The
 * lookups share the one display connection and the two atoms set up by the constructor, and use
 * them without testing the connection, so a caller must check ok() first.
 */
#include "app/bench/window_watch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "app/testing/x_display.h"

namespace corvessa::app::bench {
namespace {

// A window that goes between the lookup and the look is not an error here.
int ignore_error(Display*, XErrorEvent*) { return 0; }

int channel(unsigned long pixel, unsigned long mask) {
  // A zero mask has no lowest set bit, and __builtin_ctzl is undefined for it.
  if (mask == 0) return 0;
  // Pixel 0x123456 with mask 0xff00 shifts by 8 and gives 0x34.
  const int shift = __builtin_ctzl(mask);
  return static_cast<int>((pixel & mask) >> shift);
}

// Before its page paints, a window shows one colour, its background; the
// page's text and pictures stand out from it, whatever their colours.
constexpr int kMinContrast = 64;
constexpr int kMinContentPixels = 200;

int content_pixels(XImage* image) {
  std::unordered_map<unsigned long, int> counts;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) ++counts[XGetPixel(image, x, y)];
  }
  if (counts.empty()) return 0;
  const unsigned long background =
      std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first;
  auto channels = [&](unsigned long pixel) {
    return std::array{channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                      channel(pixel, image->blue_mask)};
  };
  const auto behind = channels(background);
  int count = 0;
  for (const auto& [pixel, seen] : counts) {
    const auto here = channels(pixel);
    int contrast = 0;
    for (std::size_t i = 0; i < here.size(); ++i) {
      // The widest gap in one channel decides: on white (255, 255, 255), a pixel of (255, 190,
      // 255) has contrast 65 and counts, while (200, 200, 200) has 55 and does not.
      contrast = std::max(contrast, std::abs(here[i] - behind[i]));
    }
    if (contrast >= kMinContrast) count += seen;
  }
  return count;
}

}  // namespace

WindowWatch::WindowWatch() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  // Xlib keeps one handler for the whole process, and its default one ends the program on an error
  // such as a vanished window.
  XSetErrorHandler(ignore_error);
  name_atom_ = XInternAtom(display_, "_NET_WM_NAME", False);
  utf8_atom_ = XInternAtom(display_, "UTF8_STRING", False);
}

WindowWatch::~WindowWatch() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

unsigned long WindowWatch::find_window(const std::string& title) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long length = 0;
    unsigned long after = 0;
    unsigned char* name = nullptr;
    // The length is in four-byte units, so up to 1024 bytes of the title are read.
    if (XGetWindowProperty(display_, children[i], name_atom_, 0, 256, False, utf8_atom_, &type,
                           &format, &length, &after, &name) == Success &&
        name != nullptr) {
      XWindowAttributes attributes;
      // An unmapped window may carry the same title, so the search goes on until a match is
      // viewable.
      if (std::string(reinterpret_cast<char*>(name), length) == title &&
          XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool WindowWatch::painted(const std::string& title) {
  const Window window = find_window(title);
  if (window == 0) return false;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const bool painted = content_pixels(image) >= kMinContentPixels;
  XDestroyImage(image);
  return painted;
}

bool WindowWatch::close(const std::string& title) {
  const Window window = find_window(title);
  if (window == 0) return false;
  testing::request_close(window);
  return true;
}

}  // namespace corvessa::app::bench
