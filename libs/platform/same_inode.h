#pragma once

#include <sys/stat.h>

namespace corvessa::platform {

// The same file or folder, whatever names lead to it.
inline bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace corvessa::platform
