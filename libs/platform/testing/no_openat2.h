#pragma once

#include <cerrno>
#include <string_view>

#include "platform/beneath.h"

namespace corvessa::platform::testing {

// Resolves paths as on a kernel without openat2, by the walk one component
// at a time.
class NoOpenat2 : public ResolvePrimitives {
 public:
  int openat2(int, const char*, std::uint64_t) const override {
    errno = ENOSYS;
    return -1;
  }
};

inline const NoOpenat2 kNoOpenat2;

// Both ways of resolving, for tests that run each case through both.
struct Resolution {
  std::string_view name;
  const ResolvePrimitives& primitives;
};
inline const Resolution kResolutions[] = {
    {"openat2", ResolvePrimitives::system()},
    {"walk", kNoOpenat2},
};

}  // namespace corvessa::platform::testing
