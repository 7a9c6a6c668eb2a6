#pragma once

#include <string>

namespace corvessa::platform {

// An item named inside an open folder, with its absolute path for messages.
struct AtPath {
  int dir;
  std::string name;
  std::string path;
};

}  // namespace corvessa::platform
