#include "service/layout/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/join_path.h"
#include "service/layout/own_files.h"

namespace corvessa::service::layout {

using platform::FsError;

namespace {

FsError not_ours(const std::string& path) {
  return FsError{.message = "non è un file: " + path, .kind = platform::FsErrorKind::kOther};
}

// `read_file` when `others_missing`, else `read_regular_file`.
std::expected<std::optional<std::string>, FsError> read_small(const std::string& path,
                                                              bool others_missing) {
  // Non-blocking, so that a pipe in the file's place cannot hold the open.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    if (errno == ELOOP && others_missing) return std::nullopt;
    return std::unexpected(platform::map_io(errno, path));
  }
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(platform::map_io(errno, path));
  if (!S_ISREG(status.st_mode)) {
    if (others_missing) return std::nullopt;
    return std::unexpected(not_ours(path));
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::map_io(errno, path));
    }
    if (n == 0) break;
    // Checked as it is read: the file may grow after the `fstat`.
    if (bytes.size() + static_cast<std::size_t>(n) > kSmallFileLimit) {
      return std::unexpected(
          FsError{.message = "file troppo grande: " + path, .kind = platform::FsErrorKind::kOther});
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

std::expected<std::optional<std::string>, FsError> read_file(const std::string& path) {
  return read_small(path, true);
}

std::expected<std::optional<std::string>, FsError> read_regular_file(const std::string& path) {
  return read_small(path, false);
}

std::expected<platform::UniqueFd, FsError> open_fresh_temporary(const std::string& path) {
  // A folder is never ours to remove: it may hold someone's files. `unlink`
  // refuses one (EISDIR), and the save fails with the previous file kept.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(platform::map_io(errno, path));
  }
  // Exclusive: nothing put there meanwhile is written through.
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.valid()) return std::unexpected(platform::map_io(errno, path));
  return fd;
}

std::expected<platform::UniqueFd, FsError> open_for_rewrite(const std::string& path) {
  // Emptied only once it is known to be a regular file.
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!fd.valid()) return std::unexpected(platform::map_io(errno, path));
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(platform::map_io(errno, path));
  if (!S_ISREG(status.st_mode)) return std::unexpected(not_ours(path));
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(platform::map_io(errno, path));
  return fd;
}

namespace {

std::expected<void, FsError> write_all(platform::UniqueFd fd, const std::string& path,
                                       std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::map_io(errno, path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd.close() != 0) return std::unexpected(platform::map_io(errno, path));
  return {};
}

}  // namespace

std::expected<void, FsError> write_file(const std::string& path, std::string_view bytes) {
  auto fd = open_for_rewrite(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return write_all(std::move(*fd), path, bytes);
}

std::expected<void, FsError> replace_file(const std::string& folder, std::string_view name,
                                          std::string_view bytes) {
  const std::string path = platform::join_path(folder, name);
  const std::string temporary = path + ".tmp";
  auto fd = open_fresh_temporary(temporary);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (auto written = write_all(std::move(*fd), temporary, bytes); !written) return written;
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return std::unexpected(platform::map_io(errno, path));
  }
  return {};
}

}  // namespace corvessa::service::layout
