/*
 * Computes window placements from plain values, without touching a window. Positions are physical
 * pixels and sizes logical ones, so each step that mixes them goes through the monitor's scale.
 * Both entry points derive their size limits from the same two helpers, largest and then minimum,
 * and allow for the frame around the content.
 */
#include "desktop/window_size/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvessa::desktop::window_size {
namespace {

// Room left around the content for the window manager's frame and title.
constexpr double kFrameWidth = 16;
constexpr double kFrameHeight = 40;
// A point of the title bar, in logical pixels from the outer corner.
constexpr double kTitleBarX = 120;
constexpr double kTitleBarY = 24;

using Limits = std::numeric_limits<std::int32_t>;

// Toward zero, and held inside the 32-bit range.
std::int32_t saturated(double value) {
  // std::clamp would let a NaN through, and converting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(
      std::clamp(std::trunc(value), double{Limits::min()}, double{Limits::max()}));
}

std::int32_t saturated_sum(std::int32_t a, std::int32_t b) {
  // Added in 64 bits: a saved x at the 32-bit maximum plus 120 stays at that maximum instead of
  // overflowing.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{a} + b, Limits::min(), Limits::max()));
}

// Monitors reporting less than one physical pixel per logical one are read
// as one.
double scale_of(const Monitor& monitor) { return monitor.scale >= 1.0 ? monitor.scale : 1.0; }

// The largest content that fits the monitor with its frame.
LogicalSize largest(const Monitor& monitor, double scale) {
  // A 1280 × 720 monitor at scale 1 gives 1264 × 680. The floors keep a tiny monitor from yielding
  // a zero or negative size.
  return {std::max(monitor.size.width / scale - kFrameWidth, 320.0),
          std::max(monitor.size.height / scale - kFrameHeight, 240.0)};
}

// Never above the largest size, which std::clamp in restored needs for its bounds to be in order.
LogicalSize minimum(LogicalSize largest) {
  return {std::min(largest.width, 720.0), std::min(largest.height, 440.0)};
}

// The right and bottom edges are excluded, so a point on the border of two adjacent monitors
// belongs to just one of them.
bool holds(const Monitor& monitor, std::int32_t x, std::int32_t y) {
  const std::int64_t left = monitor.position.x;
  const std::int64_t top = monitor.position.y;
  return left <= x && x < left + monitor.size.width && top <= y && y < top + monitor.size.height;
}

bool plausible_side(double side) {
  return std::isfinite(side) && side > 0 && side <= kLongestSavedSide;
}

}  // namespace

std::optional<Placement> restored(const Geometry& saved, std::span<const Monitor> monitors) {
  if (!plausible_side(saved.width) || !plausible_side(saved.height)) return std::nullopt;
  // The title bar point is recomputed with each candidate's own scale; at scale 2 it lies 240 and
  // 48 physical pixels from the corner.
  const auto chosen = std::ranges::find_if(monitors, [&](const Monitor& monitor) {
    const double scale = scale_of(monitor);
    return holds(monitor, saturated_sum(saved.x, saturated(kTitleBarX * scale)),
                 saturated_sum(saved.y, saturated(kTitleBarY * scale)));
  });
  if (chosen == monitors.end()) return std::nullopt;

  const Monitor& monitor = *chosen;
  const double scale = scale_of(monitor);
  const LogicalSize most = largest(monitor, scale);
  const LogicalSize least = minimum(most);
  const LogicalSize size{std::clamp(saved.width, least.width, most.width),
                         std::clamp(saved.height, least.height, most.height)};
  // Pulled back inside the monitor's right and bottom edges, then its left
  // and top ones.
  const std::int64_t left = monitor.position.x;
  const std::int64_t top = monitor.position.y;
  // On a 3840 wide monitor at scale 2, a 1000 wide window gives 3840 − 1016 × 2 = 1808, the
  // largest x that keeps the frame inside.
  const std::int64_t right_limit =
      left + monitor.size.width - static_cast<std::int64_t>((size.width + kFrameWidth) * scale);
  const std::int64_t bottom_limit =
      top + monitor.size.height - static_cast<std::int64_t>((size.height + kFrameHeight) * scale);
  // Taking the maximum last lets the left and top edges win when the window is larger than the
  // monitor. The result lies between the monitor's corner and the larger of corner and saved
  // value, so the casts lose nothing.
  const PhysicalPosition position{
      static_cast<std::int32_t>(std::max(left, std::min<std::int64_t>(saved.x, right_limit))),
      static_cast<std::int32_t>(std::max(top, std::min<std::int64_t>(saved.y, bottom_limit)))};
  return Placement{
      .min_size = least, .size = size, .position = position, .maximized = saved.maximized};
}

Placement centred(const Monitor& monitor) {
  const double scale = scale_of(monitor);
  const LogicalSize most = largest(monitor, scale);
  const LogicalSize wanted{std::clamp(0.75 * monitor.size.width / scale, 940.0, 1180.0),
                           std::clamp(0.92 * monitor.size.height / scale, 640.0, 860.0)};
  // The lower default bounds, 940 × 640, can exceed a small monitor: 800 × 600 wants 940 × 640 and
  // gets 784 × 560.
  const LogicalSize size{std::min(wanted.width, most.width), std::min(wanted.height, most.height)};
  const double spare_x = monitor.size.width - scale * (size.width + kFrameWidth);
  const double spare_y = monitor.size.height - scale * (size.height + kFrameHeight);
  const PhysicalPosition position{
      saturated(std::round(monitor.position.x + std::max(0.0, spare_x * 0.5))),
      saturated(std::round(monitor.position.y + std::max(0.0, spare_y * 0.5)))};
  return Placement{.min_size = minimum(most), .size = size, .position = position};
}

}  // namespace corvessa::desktop::window_size
