/*
 * Divides a byte count by 1024 until it fits a unit, then formats it for the language.
 */
#include "desktop/notify/size_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace corvessa::desktop::notify {

std::string size_text(ui_text::Lang lang, std::uint64_t bytes) {
  constexpr std::array<std::string_view, 5> kUnits = {"byte", "kB", "MB", "GB", "TB"};
  if (bytes < 1024) return fmt::format("{} {}", bytes, kUnits[0]);
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Stops at the last unit however large the value, so 3 * 1024^5 bytes read "3072 TB".
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  std::string number = fmt::format("{:.1f}", value);
  // Done before the decimal mark changes, because it looks for a point: "5.0" becomes "5".
  if (number.ends_with(".0")) number.resize(number.size() - 2);
  if (lang == ui_text::Lang::kIt) std::replace(number.begin(), number.end(), '.', ',');
  return fmt::format("{} {}", number, kUnits[unit]);
}

}  // namespace corvessa::desktop::notify
