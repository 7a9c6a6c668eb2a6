#include "platform/std_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include "base/utf8.h"
#include "platform/aside.h"
#include "platform/join_path.h"
#include "platform/rename.h"
#include "platform/trash.h"

namespace corvessa::platform {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;

FsError error_at(std::string_view message, std::string_view path, FsErrorKind kind) {
  return FsError{std::string(message) + base::utf8::to_valid(path), kind};
}

bool valid_component(std::string_view component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find('/') == std::string_view::npos &&
         component.find('\0') == std::string_view::npos;
}

// Files only: links fail as `kSymlink`, and folders and special files are
// refused before an open that could block on a pipe.
std::expected<void, FsError> require_file(const std::optional<struct stat>& status,
                                          const std::string& abs) {
  if (!status) return {};
  const mode_t mode = status->st_mode;
  if (S_ISDIR(mode)) {
    return std::unexpected(error_at("è una cartella: ", abs, FsErrorKind::kIsADirectory));
  }
  if (S_ISLNK(mode)) {
    return std::unexpected(error_at(kUnsupportedItem, abs, FsErrorKind::kSymlink));
  }
  if (!S_ISREG(mode)) {
    return std::unexpected(error_at(kUnsupportedItem, abs, FsErrorKind::kOther));
  }
  return {};
}

// An open with O_NOFOLLOW meets a link that appeared after the status read
// as ELOOP.
FsError open_error(int error, const std::string& abs) {
  if (error == ELOOP) return error_at(kUnsupportedItem, abs, FsErrorKind::kSymlink);
  return map_io(error, abs);
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, reporting what close reports.
  int close_now() {
    const int result = ::close(fd);
    fd = -1;
    return result;
  }
};

}  // namespace

std::expected<StdFs, FsError> StdFs::open(std::string root) {
  if (root.find('\0') != std::string::npos) return std::unexpected(map_io(EINVAL, root));
  struct stat status;
  if (::stat(root.c_str(), &status) != 0) return std::unexpected(map_io(errno, root));
  if (!S_ISDIR(status.st_mode)) {
    return std::unexpected(
        error_at("la radice non è una cartella: ", root, FsErrorKind::kNotADirectory));
  }
  return StdFs(std::move(root));
}

std::expected<std::string, FsError> StdFs::path(const RelPath& rel) const {
  std::string abs = root_;
  for (const std::string& component : rel.components()) {
    if (!valid_component(component)) {
      return std::unexpected(FsError{"componente non valido " + quoted(component) + " in " +
                                         base::utf8::to_valid(rel.as_string()),
                                     FsErrorKind::kInvalidName});
    }
    abs = join_path(abs, component);
  }
  return abs;
}

std::expected<std::optional<struct stat>, FsError> StdFs::status(const RelPath& rel,
                                                                 const std::string& abs) const {
  if (!rel.is_root()) return lmeta(abs);
  struct stat status;
  if (::stat(abs.c_str(), &status) == 0) return status;
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  return std::unexpected(map_io(errno, abs));
}

std::expected<StdFs::Existing, FsError> StdFs::existing(const RelPath& rel) const {
  auto abs = path(rel);
  if (!abs) return std::unexpected(abs.error());
  auto found = status(rel, *abs);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(error_at("non trovato: ", *abs, FsErrorKind::kNotFound));
  return Existing{std::move(*abs), **found};
}

std::expected<std::vector<DirEntry>, FsError> StdFs::read_dir(const RelPath& dir) const {
  auto listing = read_dir_links(dir);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->entries);
}

std::expected<DirListing, FsError> StdFs::read_dir_links(const RelPath& dir) const {
  auto abs = path(dir);
  if (!abs) return std::unexpected(abs.error());
  std::unique_ptr<DIR, CloseDir> handle(::opendir(abs->c_str()));
  if (!handle) return std::unexpected(map_io(errno, *abs));

  DirListing listing;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(map_io(errno, *abs));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !base::utf8::is_valid(name)) continue;

    struct stat status;
    if (::fstatat(::dirfd(handle.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Removed since the listing.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return std::unexpected(map_io(errno, join_path(*abs, name)));
    }
    if (S_ISLNK(status.st_mode)) {
      listing.links.emplace_back(name);
    } else if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) {
      auto meta = to_meta(join_path(*abs, name), status);
      if (!meta) return std::unexpected(meta.error());
      listing.entries.push_back(DirEntry{std::string(name), *meta});
    }
  }
  return listing;
}

std::expected<std::optional<FsMeta>, FsError> StdFs::metadata(const RelPath& item) const {
  auto abs = path(item);
  if (!abs) return std::unexpected(abs.error());
  auto found = status(item, *abs);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::nullopt;
  auto meta = to_meta(*abs, **found);
  if (!meta) return std::unexpected(meta.error());
  return *meta;
}

std::expected<std::vector<std::uint8_t>, FsError> StdFs::read_at(const RelPath& file,
                                                                 std::uint64_t offset,
                                                                 std::size_t max_len) const {
  auto abs = path(file);
  if (!abs) return std::unexpected(abs.error());
  auto found = status(file, *abs);
  if (!found) return std::unexpected(found.error());
  if (auto is_file = require_file(*found, *abs); !is_file) return std::unexpected(is_file.error());

  Fd fd{::open(abs->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (fd.fd < 0) return std::unexpected(open_error(errno, *abs));

  std::vector<std::uint8_t> out;
  out.reserve(std::min(max_len, kReadChunk));
  // The system refuses a read whose end would pass the largest offset; no file
  // reaches that far.
  constexpr std::uint64_t kMaxOffset = std::numeric_limits<off_t>::max();
  while (out.size() < max_len && offset < kMaxOffset - out.size()) {
    const std::size_t have = out.size();
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({max_len - have, kReadChunk, kMaxOffset - offset - have}));
    out.resize(have + want);
    const ssize_t n = ::pread(fd.fd, out.data() + have, want, static_cast<off_t>(offset + have));
    if (n < 0) {
      const int error = errno;
      out.resize(have);
      if (error == EINTR) continue;
      return std::unexpected(map_io(error, *abs));
    }
    out.resize(have + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return out;
}

std::expected<void, FsError> StdFs::create_new(const RelPath& file) const {
  auto abs = path(file);
  if (!abs) return std::unexpected(abs.error());
  // O_EXCL also refuses a dangling link instead of creating its target.
  const int fd = ::open(abs->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(map_io(errno, *abs));
  ::close(fd);
  return {};
}

std::expected<void, FsError> StdFs::append(const RelPath& file,
                                           std::span<const std::uint8_t> bytes) const {
  auto abs = path(file);
  if (!abs) return std::unexpected(abs.error());
  auto found = status(file, *abs);
  if (!found) return std::unexpected(found.error());
  if (auto is_file = require_file(*found, *abs); !is_file) return std::unexpected(is_file.error());

  Fd fd{::open(abs->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW)};
  if (fd.fd < 0) return std::unexpected(open_error(errno, *abs));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(map_io(n < 0 ? errno : EIO, *abs));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  // A network file system may report a failed write only here.
  if (fd.close_now() != 0) return std::unexpected(map_io(errno, *abs));
  return {};
}

std::expected<void, FsError> StdFs::sync_file(const RelPath& file) const {
  auto abs = path(file);
  if (!abs) return std::unexpected(abs.error());
  const int nofollow = file.is_root() ? 0 : O_NOFOLLOW;
  Fd fd{::open(abs->c_str(), O_RDWR | O_CLOEXEC | nofollow)};
  // Read-only files can be flushed too.
  if (fd.fd < 0 && io_kind(errno) == FsErrorKind::kPermissionDenied) {
    fd.fd = ::open(abs->c_str(), O_RDONLY | O_CLOEXEC | nofollow);
  }
  if (fd.fd < 0) return std::unexpected(open_error(errno, *abs));
  if (::fsync(fd.fd) != 0) return std::unexpected(map_io(errno, *abs));
  return {};
}

std::expected<void, FsError> StdFs::create_dir(const RelPath& dir) const {
  auto abs = path(dir);
  if (!abs) return std::unexpected(abs.error());
  if (::mkdir(abs->c_str(), 0777) != 0) return std::unexpected(map_io(errno, *abs));
  return {};
}

std::expected<void, FsError> StdFs::rename_noreplace(const RelPath& from, const RelPath& to) const {
  return rename_noreplace_with(*this, from, to, RenamePrimitives::system());
}

std::expected<void, FsError> StdFs::remove_file(const RelPath& file) const {
  auto item = existing(file);
  if (!item) return std::unexpected(item.error());
  const mode_t mode = item->status.st_mode;
  if (S_ISDIR(mode)) {
    return std::unexpected(error_at("è una cartella: ", item->abs, FsErrorKind::kIsADirectory));
  }
  if ((mode & 0222) == 0) {
    return std::unexpected(
        error_at("file in sola lettura: ", item->abs, FsErrorKind::kPermissionDenied));
  }
  if (::unlink(item->abs.c_str()) != 0) return std::unexpected(map_io(errno, item->abs));
  return {};
}

std::expected<void, FsError> StdFs::remove_dir(const RelPath& dir) const {
  if (dir.is_root()) {
    return std::unexpected(
        FsError{"impossibile eliminare la radice", FsErrorKind::kPermissionDenied});
  }
  auto item = existing(dir);
  if (!item) return std::unexpected(item.error());
  if (!S_ISDIR(item->status.st_mode)) {
    return std::unexpected(
        error_at("non è una cartella: ", item->abs, FsErrorKind::kNotADirectory));
  }
  if (::rmdir(item->abs.c_str()) != 0) return std::unexpected(map_io(errno, item->abs));
  return {};
}

std::expected<void, FsError> StdFs::move_to_trash(const RelPath& item) const {
  if (item.is_root()) {
    return std::unexpected(
        FsError{"impossibile spostare la radice nel cestino", FsErrorKind::kPermissionDenied});
  }
  auto found = existing(item);
  if (!found) return std::unexpected(found.error());
  if (auto trashed = system_trash(found->abs); !trashed) {
    return std::unexpected(FsError{
        "cestino non disponibile per " + base::utf8::to_valid(found->abs) + ": " + trashed.error(),
        FsErrorKind::kOther});
  }
  return {};
}

std::expected<void, FsError> StdFs::set_readonly(const RelPath& file, bool on) const {
  auto item = existing(file);
  if (!item) return std::unexpected(item.error());
  const mode_t mode = item->status.st_mode;
  if (!S_ISREG(mode)) {
    return std::unexpected(error_at("non è un file: ", item->abs, FsErrorKind::kIsADirectory));
  }
  const mode_t bits = mode & 07777;
  if (::chmod(item->abs.c_str(), on ? bits & ~mode_t{0222} : bits | 0200) != 0) {
    return std::unexpected(map_io(errno, item->abs));
  }
  return {};
}

std::expected<std::string, FsError> StdFs::move_aside(const RelPath& item) const {
  if (!aside_dir_) {
    return std::unexpected(
        FsError{"area delle copie locali non disponibile", FsErrorKind::kPermissionDenied});
  }
  if (item.is_root()) {
    return std::unexpected(
        FsError{"impossibile spostare la radice", FsErrorKind::kPermissionDenied});
  }
  auto found = existing(item);
  if (!found) return std::unexpected(found.error());
  return move_into(*aside_dir_, item, found->abs);
}

std::string StdFs::root_display() const { return base::utf8::to_valid(root_); }

}  // namespace corvessa::platform
