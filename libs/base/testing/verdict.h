#pragma once

#include <cstdio>
#include <string_view>

namespace corvessa::base::testing {

// Prints whether the measured figure of a target keeps within its limit, as
// a line beginning TARGET that `make bench`'s reader collects.
inline bool print_verdict(std::string_view target, double measured, double limit,
                          std::string_view unit) {
  const bool holds = measured <= limit;
  std::printf("TARGET %.*s: %.2f%.*s, at most %.2f%.*s (%.2f of the limit): %s\n",
              static_cast<int>(target.size()), target.data(), measured,
              static_cast<int>(unit.size()), unit.data(), limit, static_cast<int>(unit.size()),
              unit.data(), measured / limit, holds ? "holds" : "MISSED");
  std::fflush(stdout);
  return holds;
}

}  // namespace corvessa::base::testing
