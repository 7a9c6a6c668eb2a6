/*
 * Reads the status of an item without following links and reduces it to the FsMeta that callers
 * work with. The two lmeta overloads separate "nothing there" from real failures, and to_meta then
 * accepts only folders and regular files.
 */
#include "platform/fs_meta.h"

#include <fcntl.h>

#include <cerrno>
#include <limits>

#include "base/utf8.h"

namespace corvessa::platform {
namespace {

constexpr std::int64_t kMaxNs = std::numeric_limits<std::int64_t>::max();

// The nanosecond part counts forward even before 1970: {-2, 500'000'000} gives -2'000'000'000 +
// 500'000'000 = -1'500'000'000. The addition runs only when the multiplication did not overflow.
std::int64_t saturating_ns(const struct timespec& t) {
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(t.tv_sec), std::int64_t{1'000'000'000},
                             &ns) ||
      __builtin_add_overflow(ns, static_cast<std::int64_t>(t.tv_nsec), &ns)) {
    // Both ends saturate symmetrically, at -INT64_MAX before 1970.
    return t.tv_sec < 0 ? -kMaxNs : kMaxNs;
  }
  return ns;
}

}  // namespace

std::string_view display_name(FsKind kind) { return kind == FsKind::kFile ? "File" : "Dir"; }

std::expected<std::optional<struct stat>, FsError> lmeta(const std::string& path) {
  // The system would stop at a NUL and look at another path.
  if (path.find('\0') != std::string::npos) return std::unexpected(map_io(EINVAL, path));
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0) return status;
  // Saved at once, since building the error could change errno.
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return std::nullopt;
  return std::unexpected(map_io(error, path));
}

std::expected<std::optional<struct stat>, FsError> lmeta(const AtPath& item) {
  if (item.name.find('\0') != std::string::npos) return std::unexpected(map_io(EINVAL, item.path));
  struct stat status;
  // AT_SYMLINK_NOFOLLOW makes this behave as lstat does, relative to the open folder.
  if (::fstatat(item.dir, item.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return status;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return std::nullopt;
  return std::unexpected(map_io(error, item.path));
}

std::expected<FsMeta, FsError> to_meta(std::string_view path, const struct stat& status) {
  FsKind kind;
  if (S_ISDIR(status.st_mode)) {
    kind = FsKind::kDir;
  } else if (S_ISREG(status.st_mode)) {
    kind = FsKind::kFile;
  } else {
    // Links land here too, because lmeta reports the link itself and not its target.
    return std::unexpected(
        FsError{std::string(kUnsupportedItem) + base::utf8::to_valid(path), FsErrorKind::kOther});
  }
  return FsMeta{
      .kind = kind,
      .size = kind == FsKind::kFile ? static_cast<std::uint64_t>(status.st_size) : 0,
      .mtime_ns = saturating_ns(status.st_mtim),
      .file_id = static_cast<std::uint64_t>(status.st_ino),
      .readonly = (status.st_mode & 0222) == 0,
  };
}

}  // namespace corvessa::platform
