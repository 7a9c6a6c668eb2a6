#pragma once

#include <string>

// Xlib's macros (None, Status, Success...) stay out of the files that
// include this one.
struct _XDisplay;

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

  // Whether a top-level window titled `title` is mapped.
  bool shown(const std::string& title) { return find_window(title) != 0; }
  // Whether a mapped top-level window titled `title` shows anything but its
  // background.
  bool painted(const std::string& title);
  // Asks the window titled `title` to close, as its close button would.
  bool close(const std::string& title);

 private:
  unsigned long find_window(const std::string& title);

  _XDisplay* display_ = nullptr;
  unsigned long name_atom_ = 0;
  unsigned long utf8_atom_ = 0;
};

}  // namespace corvessa::app::bench
