#include "service/layout/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/join_path.h"

namespace corvessa::service::layout {
namespace {

using platform::FsError;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports what close reports.
  int close_now() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

std::expected<std::optional<std::string>, FsError> read_file(const std::string& path) {
  // Non-blocking, so that a pipe in the file's place cannot hold the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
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

std::expected<void, FsError> write_file(const std::string& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return std::unexpected(platform::map_io(errno, path));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::map_io(errno, path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd.close_now() != 0) return std::unexpected(platform::map_io(errno, path));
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
