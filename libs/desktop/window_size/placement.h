#pragma once

#include <optional>
#include <span>

#include "desktop/ports/windows.h"
#include "desktop/window_size/geometry.h"

// Where the main window opens: the saved place when a monitor still shows
// its title bar, else centred on the monitor it opens on.
namespace corvessa::desktop::window_size {

struct Placement {
  LogicalSize min_size;
  LogicalSize size;
  PhysicalPosition position;
  bool maximized = false;

  friend bool operator==(const Placement&, const Placement&) = default;
};

// A saved side longer than this (X11's limit for a window) comes from no
// window of ours.
inline constexpr double kLongestSavedSide = 32767;

// The saved geometry on the first monitor that holds a point of its title
// bar, its size kept between the minimum and that monitor's size; none when
// no monitor does, or the saved size is not a positive size a window could
// have had.
std::optional<Placement> restored(const Geometry& saved, std::span<const Monitor> monitors);

// Three quarters of the monitor's width and most of its height, within
// bounds, and centred.
Placement centred(const Monitor& monitor);

}  // namespace corvessa::desktop::window_size
