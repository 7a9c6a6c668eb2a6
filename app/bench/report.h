#pragma once

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace corvessa::app::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Prints whether the measured figure of a target keeps within its limit.
inline bool print_verdict(std::string_view target, double measured, double limit,
                          std::string_view unit) {
  const bool holds = measured <= limit;
  std::printf("TARGET %.*s: %.2f%.*s, at most %.2f%.*s: %s\n", static_cast<int>(target.size()),
              target.data(), measured, static_cast<int>(unit.size()), unit.data(), limit,
              static_cast<int>(unit.size()), unit.data(), holds ? "holds" : "MISSED");
  std::fflush(stdout);
  return holds;
}

}  // namespace corvessa::app::bench
