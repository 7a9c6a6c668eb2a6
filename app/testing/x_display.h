#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvessa::app::testing {

// The windows of the test's display whose title is exactly `title`, as
// xdotool finds them; with `only_visible`, those on screen.
inline std::vector<unsigned long> windows_titled(const std::string& title, bool only_visible) {
  const std::string command = std::string("xdotool search ") +
                              (only_visible ? "--onlyvisible " : "") + "--name '^" + title +
                              "$' 2>/dev/null";
  std::vector<unsigned long> found;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    unsigned long id = 0;
    while (std::fscanf(pipe, "%lu", &id) == 1) found.push_back(id);
    ::pclose(pipe);
  }
  return found;
}

// The size and place of a window, as xdotool tells them.
inline std::string geometry_of(unsigned long window) {
  const std::string command =
      "xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

// Asks the window to close, as a window manager's close button does.
inline void request_close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
}

// The ICCCM state the window manager gave the window (1 normal, 3 iconic);
// none without one.
inline std::optional<long> wm_state(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<long> state;
  if (XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr && items >= 1) {
    state = reinterpret_cast<long*>(data)[0];
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return state;
}

}  // namespace corvessa::app::testing
