#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"

namespace corvessa::desktop::window_size {

inline constexpr std::string_view kFileName = "finestra.json";

// The main window's place as "finestra.json" keeps it. While the window is
// maximized the other fields keep its last normal geometry.
struct Geometry {
  // The outer top left corner, in physical pixels.
  std::int32_t x = 0;
  std::int32_t y = 0;
  // The content's size, in logical pixels.
  double width = 0;
  double height = 0;
  bool maximized = false;

  static constexpr std::string_view kName = "Saved";
  static constexpr auto kFields = base::json::fields(
      base::json::required(&Geometry::x, "x"), base::json::required(&Geometry::y, "y"),
      base::json::required(&Geometry::width, "width"),
      base::json::required(&Geometry::height, "height"),
      base::json::with_default(&Geometry::maximized, "maximized"));

  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// The file's text: one compact object, floats always with a fraction or an
// exponent ("1180.0").
std::string file_text(const Geometry& geometry);

// None for anything but one JSON object with the four required members in
// their types' ranges; "maximized" may be missing.
std::optional<Geometry> from_file_text(std::string_view text);

// What the process knows of the main window's geometry, for its life.
struct Tracker {
  // The geometry last placed or seen.
  std::optional<Geometry> current;
  // The geometry last written in this run.
  std::optional<Geometry> written;
  // When that was, in the monotonic milliseconds of the application's clock.
  std::optional<std::uint64_t> last_write_ms;
};

}  // namespace corvessa::desktop::window_size
