#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace corvessa::platform {

// A file of its own beside `target`, under a hidden name no other file has,
// removed when the object goes unless kept: what is written reaches the
// target only by a rename, and never touches a file of the user's.
class NewFile {
 public:
  explicit NewFile(const std::filesystem::path& target);
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // False, with errno set, when no file could be made.
  bool created() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // All of `bytes`; false with errno set.
  bool write(std::string_view bytes);
  // Renames the file over its target, where it then stays; false with errno
  // set, the file still to be removed.
  bool replace_target();

 private:
  std::filesystem::path target_;
  std::string path_;
  UniqueFd fd_;
  bool kept_ = false;
};

}  // namespace corvessa::platform
