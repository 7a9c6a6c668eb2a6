/*
 * Replaces a file through a temporary beside it: write everything, flush, close, rename, then
 * flush the folder; once the temporary is open, a failure up to the rename removes it.
 */
#include "service/account/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/join_path.h"
#include "platform/unique_fd.h"
#include "service/layout/own_files.h"

namespace corvessa::service::account {

using platform::FsError;
using platform::UniqueFd;

std::expected<void, FsError> write_durably(const std::string& folder, std::string_view name,
                                           std::string_view bytes) {
  const std::string path = platform::join_path(folder, name);
  const std::string temp = path + ".tmp";
  auto opened = layout::open_fresh_temporary(temp);
  if (!opened) return std::unexpected(std::move(opened.error()));
  UniqueFd fd = std::move(*opened);
  // `errno` arrives by value, so the `unlink` here cannot overwrite the error being reported.
  const auto fail = [&](int error, const std::string& at) {
    ::unlink(temp.c_str());
    return std::unexpected(platform::map_io(error, at));
  };
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, temp);
    }
    // A short write is normal: if 4 of 10 bytes go out, the next round sends the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must be on disk before the rename, or a crash could leave the final name on
  // incomplete content.
  if (::fsync(fd.get()) != 0 || fd.close() != 0) return fail(errno, temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno, path);
  // The rename itself must reach the disk too; a folder that refuses fsync
  // still holds the whole new file.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

}  // namespace corvessa::service::account
