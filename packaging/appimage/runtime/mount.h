#pragma once

#include <memory>
#include <string>

#include "image.h"

namespace corvessa::appimage {

// The image mounted read-only through FUSE at a folder of its own, served by
// a thread of this process, and the files opened read ahead by others, until
// the object goes.
class Mount {
 public:
  // None when FUSE is not usable here (no /dev/fuse, no fusermount3, no
  // permission): the caller extracts instead.
  static std::unique_ptr<Mount> create(const Image& image, const std::string& folder);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  struct State;
  explicit Mount(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvessa::appimage
