#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace corvessa::app::tray {

// The sizes each tray picture comes in, in pixels.
inline constexpr std::array<int, 4> kIconSizes = {16, 20, 24, 32};

// A square picture as the notification area takes it: ARGB32 in network
// byte order, alpha not premultiplied, rows top down.
struct Pixmap {
  int size = 0;
  std::vector<std::uint8_t> argb;
};

// Tray picture `icon` (0 to 4) at every size of `kIconSizes`, drawn from the
// program's one tray drawing.
std::expected<std::vector<Pixmap>, std::string> render_icon(int icon);

}  // namespace corvessa::app::tray
