#pragma once

#include <chrono>
#include <cstdlib>

namespace corvessa::base::testing {

// How long a test waits for something that takes time on a busy machine: a
// window, a process, a file, a bus name, a server. A wait ends as soon as its
// condition holds, so the deadline costs nothing when all is well; it is set
// for a loaded 2-core machine, and CORVESSA_TEST_PATIENCE scales it (2 doubles
// every deadline, 0.5 halves it).
inline double patience_scale() {
  static const double scale = [] {
    const char* text = std::getenv("CORVESSA_TEST_PATIENCE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : 1.0;
  }();
  return scale;
}

// The deadline of a wait whose condition should hold quickly on an idle
// machine; `base` is what a loaded 2-core machine may need.
inline std::chrono::milliseconds patience(
    std::chrono::milliseconds base = std::chrono::seconds(120)) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(base.count()) * patience_scale()));
}

}  // namespace corvessa::base::testing
