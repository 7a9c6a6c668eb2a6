#pragma once

#include <X11/Xlib.h>

#include <string>

namespace corvessa::app::bench {

// Looks at the X server of $DISPLAY for a top-level window and at what it
// shows on the screen. Each look is a few requests to the server, and no
// process of its own, so that it can be repeated every few milliseconds.
class WindowWatch {
 public:
  WindowWatch();
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // False when the display cannot be opened.
  bool ok() const { return display_ != nullptr; }

  // Whether a mapped top-level window titled `title` shows the page's content.
  bool shows_page(const std::string& title);

 private:
  Window find_window(const std::string& title);

  Display* display_ = nullptr;
  Atom name_atom_ = 0;
  Atom utf8_atom_ = 0;
};

}  // namespace corvessa::app::bench
