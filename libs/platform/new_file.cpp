/*
 * Writes a file under a temporary name beside its target, then renames it over the target; unless
 * that rename succeeds, the destructor removes it.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace corvessa::platform {

NewFile::NewFile(const std::filesystem::path& target)
    : target_(target),
      path_(target.parent_path() / ("." + target.filename().string() + ".nuovo-XXXXXX")) {
  // mkostemp replaces the X's inside path_ itself, so later calls use the real name.
  fd_ = UniqueFd(::mkostemp(path_.data(), O_CLOEXEC));
}

NewFile::~NewFile() {
  if (!kept_ && fd_.valid()) ::unlink(path_.c_str());
}

bool NewFile::replace_target() {
  if (std::rename(path_.c_str(), target_.c_str()) != 0) return false;
  kept_ = true;
  return true;
}

bool NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part of the bytes; the loop continues with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace corvessa::platform
