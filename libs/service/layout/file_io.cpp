#include "service/layout/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/join_path.h"

namespace corvessa::service::layout {

using platform::FsError;

std::expected<std::optional<std::string>, FsError> read_file(const std::string& path) {
  // Non-blocking, so that a pipe in the file's place cannot hold the open.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    return std::unexpected(platform::map_io(errno, path));
  }
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(platform::map_io(errno, path));
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::map_io(errno, path));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<platform::UniqueFd, FsError> open_for_rewrite(const std::string& path) {
  // Emptied only once it is known to be a regular file.
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!fd.valid()) return std::unexpected(platform::map_io(errno, path));
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(platform::map_io(errno, path));
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(
        FsError{.message = "non è un file: " + path, .kind = platform::FsErrorKind::kOther});
  }
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(platform::map_io(errno, path));
  return fd;
}

std::expected<void, FsError> write_file(const std::string& path, std::string_view bytes) {
  auto fd = open_for_rewrite(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd->get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::map_io(errno, path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd->close() != 0) return std::unexpected(platform::map_io(errno, path));
  return {};
}

std::expected<void, FsError> replace_file(const std::string& folder, std::string_view name,
                                          std::string_view bytes) {
  const std::string path = platform::join_path(folder, name);
  const std::string temporary = path + ".tmp";
  if (auto written = write_file(temporary, bytes); !written) return written;
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return std::unexpected(platform::map_io(errno, path));
  }
  return {};
}

}  // namespace corvessa::service::layout
