#pragma once

#include <dirent.h>

#include <memory>

namespace corvessa::platform {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// An open folder listing, closed when it goes.
using DirStream = std::unique_ptr<DIR, CloseDir>;

}  // namespace corvessa::platform
