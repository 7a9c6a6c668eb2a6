/*
 * Carries out file operations beneath one root folder, which is kept open as a descriptor. Most
 * operations pass through locate: it checks the components, confirms that the root path still
 * leads to the opened folder, and opens the folder above the item. The system calls then act on
 * the last name relative to that descriptor, so a Location has to stay alive for as long as its
 * `at.dir` is used. Links met on the way are reported as errors, not followed, except at the root
 * itself. Failures come back as FsError values, not as exceptions thrown here.
 */
#include "platform/std_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>

#include "base/utf8.h"
#include "platform/aside.h"
#include "platform/join_path.h"
#include "platform/rename.h"
#include "platform/same_inode.h"
#include "platform/trash.h"

namespace corvessa::platform {
namespace {

// The path goes last, so `message` has to bring its own separator, as in "non trovato: ". Paths
// here may hold bytes that are not UTF-8, hence the conversion for the text.
FsError error_at(std::string_view message, std::string_view path, FsErrorKind kind) {
  return FsError{std::string(message) + base::utf8::to_valid(path), kind};
}

FsError link_met(std::string_view path) {
  return error_at(kUnsupportedItem, path, FsErrorKind::kSymlink);
}

// A component must stand for exactly one level: a slash would make two of it, ".." would climb,
// and a NUL would cut the name short in the C calls.
bool valid_component(std::string_view component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find('/') == std::string_view::npos &&
         component.find('\0') == std::string_view::npos;
}

// Files only: links fail as `kSymlink`, and folders and special files are
// refused before an open that could block on a pipe.
std::expected<void, FsError> require_file(const std::optional<struct stat>& status,
                                          const std::string& abs) {
  // Nothing there is not an error at this point: the caller goes on and gets the precise one from
  // folder_of or from its openat.
  if (!status) return {};
  const mode_t mode = status->st_mode;
  if (S_ISDIR(mode)) {
    return std::unexpected(error_at("è una cartella: ", abs, FsErrorKind::kIsADirectory));
  }
  if (S_ISLNK(mode)) return std::unexpected(link_met(abs));
  if (!S_ISREG(mode)) {
    return std::unexpected(error_at(kUnsupportedItem, abs, FsErrorKind::kOther));
  }
  return {};
}

// An open with O_NOFOLLOW meets a link that appeared after the status read
// as ELOOP.
FsError open_error(int error, const std::string& abs) {
  if (error == ELOOP) return link_met(abs);
  return map_io(error, abs);
}

std::expected<std::optional<struct stat>, FsError> status_of(const StdFs::Location& location) {
  // With the parent folder missing the item is simply absent. folder_of makes an error of the same
  // state, and `at.dir` is -1 then and must not be used.
  if (location.missing != 0) return std::nullopt;
  return lmeta(location.at);
}

// The folder holding the item, for an operation that needs it to be there.
std::expected<int, FsError> folder_of(const StdFs::Location& location) {
  // The errno that locate kept is reported now, for operations that cannot do without the folder.
  // The descriptor returned below is only lent; the Location or the root keeps it.
  if (location.missing != 0) return std::unexpected(map_io(location.missing, location.at.path));
  return location.at.dir;
}

// Opens the regular file at `location` with `flags`, never through a link:
// folders, links and special files are refused before the open.
std::expected<UniqueFd, FsError> open_file(const StdFs::Location& location, int flags) {
  const std::string& abs = location.at.path;
  auto found = status_of(location);
  if (!found) return std::unexpected(found.error());
  if (auto is_file = require_file(*found, abs); !is_file) return std::unexpected(is_file.error());
  auto dir = folder_of(location);
  if (!dir) return std::unexpected(dir.error());
  // The item may have been replaced between the status read and this open, so O_NOFOLLOW repeats
  // the refusal of links at the moment of opening.
  UniqueFd fd(::openat(*dir, location.at.name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(open_error(errno, abs));
  return fd;
}

// Lets a unique_ptr end the directory stream on each way out of read_dir_links. closedir also
// closes the descriptor beneath it.
struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::expected<StdFs, FsError> StdFs::open(std::string root, const ResolvePrimitives& resolve) {
  // The calls below take a C string, which ends at the first NUL, so a longer root would silently
  // be cut to another path.
  if (root.find('\0') != std::string::npos) return std::unexpected(map_io(EINVAL, root));
  // O_PATH: a root that may only be searched still serves. The root's own
  // link is followed.
  UniqueFd fd(::open(root.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(map_io(errno, root));
  struct stat identity;
  // Read from the descriptor, not from the path, so the identity belongs to the very folder that
  // was opened.
  if (::fstat(fd.get(), &identity) != 0) return std::unexpected(map_io(errno, root));
  // The open above does not ask for a folder and succeeds on a plain file too.
  if (!S_ISDIR(identity.st_mode)) {
    return std::unexpected(
        error_at("la radice non è una cartella: ", root, FsErrorKind::kNotADirectory));
  }
  return StdFs(std::move(root), std::move(fd), identity, resolve);
}

std::expected<std::string, FsError> StdFs::path(const RelPath& rel) const {
  // The first pass both checks the components and adds up the length, so nothing is built for a
  // path that is refused. This is pure text work: whether the item exists is not looked at.
  std::size_t size = root_.size();
  for (const std::string& component : rel.components()) {
    if (!valid_component(component)) {
      return std::unexpected(FsError{"componente non valido " + quoted(component) + " in " +
                                         base::utf8::to_valid(rel.as_string()),
                                     FsErrorKind::kInvalidName});
    }
    size += component.size() + 1;
  }
  // Built in place: every file operation starts here.
  std::string abs;
  // Reserved before root_ is copied in, so that the components are added without further
  // allocations.
  abs.reserve(size);
  abs = root_;
  for (const std::string& component : rel.components()) append_path(abs, component);
  return abs;
}

// Compares device and inode with those taken at open. If the root was renamed and a new folder
// made under the old name, the path resolves but the inode differs, and the answer is false. A
// missing path is also false; other failures, such as denied access, are errors.
std::expected<bool, FsError> StdFs::root_is_there() const {
  struct stat now;
  if (::stat(root_.c_str(), &now) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(map_io(errno, root_));
  }
  return now.st_dev == root_dev_ && now.st_ino == root_ino_;
}

// The descriptor would go on working on a folder that had been moved away. Asking root_is_there
// first makes operations fail instead of changing the folder in its new place. The descriptor
// returned stays the property of root_fd_.
std::expected<int, FsError> StdFs::root_dir() const {
  auto there = root_is_there();
  if (!there) return std::unexpected(there.error());
  if (!*there) return std::unexpected(error_at("non trovato: ", root_, FsErrorKind::kNotFound));
  return root_fd_->get();
}

std::expected<StdFs::Location, FsError> StdFs::locate(const RelPath& rel) const {
  auto abs = path(rel);
  if (!abs) return std::unexpected(abs.error());
  auto root = root_dir();
  if (!root) return std::unexpected(root.error());
  const std::vector<std::string>& components = rel.components();
  // The root is addressed as "." within its own descriptor, so it fits the same calls as other
  // items.
  if (components.empty()) return Location{.at = {*root, ".", std::move(*abs)}};

  const std::span<const std::string> above(components.data(), components.size() - 1);
  // For an item directly below the root no folder is opened: `at.dir` is the root's descriptor and
  // `folder` stays empty.
  if (above.empty()) return Location{.at = {*root, components.back(), std::move(*abs)}};
  // O_PATH is enough, since the descriptor only serves as the starting point of further calls, and
  // it asks for no read permission on the folder.
  auto folder = open_dir_beneath(*root, above, O_PATH, *resolve_);
  if (!folder) {
    const int error = folder.error();
    if (error == ELOOP) return std::unexpected(link_met(*abs));
    // Not yet a failure: metadata answers that nothing is there, while create_new and its like
    // fail through folder_of with the errno kept here.
    if (error == ENOENT || error == ENOTDIR) {
      return Location{.at = {-1, components.back(), std::move(*abs)}, .missing = error};
    }
    return std::unexpected(map_io(error, *abs));
  }
  // The number is read before `folder` gives up its descriptor. The Location then owns the
  // descriptor that `at.dir` names.
  const int dir = folder->get();
  return Location{.at = {dir, components.back(), std::move(*abs)}, .folder = std::move(*folder)};
}

// Turns absence into a kNotFound error, for operations that need an item to act on.
std::expected<StdFs::Existing, FsError> StdFs::existing(const RelPath& rel) const {
  auto location = locate(rel);
  if (!location) return std::unexpected(location.error());
  auto found = status_of(*location);
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    return std::unexpected(error_at("non trovato: ", location->at.path, FsErrorKind::kNotFound));
  }
  // The Location moves out together with its folder descriptor, so `at.dir` stays usable for as
  // long as the caller keeps the result.
  return Existing{std::move(*location), **found};
}

// Links are dropped without a word here; read_dir_links is the call that names them.
std::expected<std::vector<DirEntry>, FsError> StdFs::read_dir(const RelPath& dir) const {
  auto listing = read_dir_links(dir);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->entries);
}

std::expected<DirListing, FsError> StdFs::read_dir_links(const RelPath& dir) const {
  auto abs = path(dir);
  if (!abs) return std::unexpected(abs.error());
  auto root = root_dir();
  if (!root) return std::unexpected(root.error());
  // The folder itself must not be a link either.
  auto fd = open_dir_beneath(*root, dir.components(), O_RDONLY, *resolve_);
  if (!fd) return std::unexpected(open_error(fd.error(), *abs));
  std::unique_ptr<DIR, CloseDir> handle(::fdopendir(fd->get()));
  if (!handle) return std::unexpected(map_io(errno, *abs));
  // Once fdopendir has succeeded the stream owns the descriptor. Releasing it earlier would leak
  // it on failure, and keeping it would close it twice.
  fd->release();

  DirListing listing;
  while (true) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so a
    // leftover value would look like an error.
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(map_io(errno, *abs));
      break;
    }
    const std::string_view name = entry->d_name;
    // Names that are not valid UTF-8 appear in neither list.
    if (name == "." || name == ".." || !base::utf8::is_valid(name)) continue;

    struct stat status;
    // Asked relative to the open folder, so the entry is looked up in the folder being listed even
    // if the path has changed meanwhile. The link itself is examined, not its target.
    if (::fstatat(::dirfd(handle.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Removed since the listing.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      // Apart from an entry that has just vanished, one failing entry fails the whole listing
      // instead of leaving a gap in it.
      return std::unexpected(map_io(errno, join_path(*abs, name)));
    }
    // Links are kept by name only, while files and folders carry metadata. Pipes, sockets and
    // devices fall through and are left out.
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
  // Nothing is there once the root path leads elsewhere.
  if (item.is_root()) {
    // locate would report a lost root as a kNotFound error, but for the root itself the answer is
    // "nothing there". Items below a lost root still get the error, which sets them apart from
    // items that were merely deleted.
    auto there = root_is_there();
    if (!there) return std::unexpected(there.error());
    if (!*there) return std::nullopt;
  }
  auto location = locate(item);
  if (!location) return std::unexpected(location.error());
  auto found = status_of(*location);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::nullopt;
  auto meta = to_meta(location->at.path, **found);
  if (!meta) return std::unexpected(meta.error());
  return *meta;
}

std::expected<std::vector<std::uint8_t>, FsError> StdFs::read_at(const RelPath& file,
                                                                 std::uint64_t offset,
                                                                 std::size_t max_len) const {
  auto location = locate(file);
  if (!location) return std::unexpected(location.error());
  const std::string& abs = location->at.path;
  auto fd = open_file(*location, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  struct stat opened;
  if (::fstat(fd->get(), &opened) != 0) return std::unexpected(map_io(errno, abs));

  // Sized to what the file holds, so that a small file costs no large
  // buffer to fill.
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(opened.st_size, 0));
  // A file of 100 bytes read from offset 90 with a maximum of 50 gets a buffer of 10. An offset at
  // or past the end gives an empty one.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(
      std::min<std::uint64_t>(max_len, offset < size ? size - offset : 0)));
  std::size_t have = 0;
  while (have < out.size()) {
    const ssize_t n =
        ::pread(fd->get(), out.data() + have, out.size() - have, static_cast<off_t>(offset + have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(map_io(errno, abs));
    // The file has become shorter since fstat; what was read is trimmed and returned below.
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have < out.size()) {
    out.resize(have);
    return out;
  }

  // Whatever the file gained since, up to the maximum length. The system
  // refuses a read whose end would pass the largest offset; no file reaches
  // that far.
  constexpr std::uint64_t kMaxOffset = std::numeric_limits<off_t>::max();
  std::array<std::uint8_t, 16 * 1024> chunk;
  // Also serves files that report a size of 0 but have content, as under /proc. The limit is
  // written as a subtraction because offset + out.size() could wrap for a huge offset; such an
  // offset skips the loop and yields no bytes.
  while (out.size() < max_len && offset < kMaxOffset - out.size()) {
    // The third term keeps the end of the read at or below kMaxOffset.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
        {max_len - out.size(), chunk.size(), kMaxOffset - offset - out.size()}));
    const ssize_t n =
        ::pread(fd->get(), chunk.data(), want, static_cast<off_t>(offset + out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(map_io(errno, abs));
    if (n == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return out;
}

std::expected<void, FsError> StdFs::create_new(const RelPath& file) const {
  auto location = locate(file);
  if (!location) return std::unexpected(location.error());
  // A missing parent folder is an error; no folder is created on the way.
  auto dir = folder_of(*location);
  if (!dir) return std::unexpected(dir.error());
  // O_EXCL also refuses a dangling link instead of creating its target.
  UniqueFd fd(
      ::openat(*dir, location->at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(map_io(errno, location->at.path));
  return {};
}

std::expected<void, FsError> StdFs::append(const RelPath& file,
                                           std::span<const std::uint8_t> bytes) const {
  auto location = locate(file);
  if (!location) return std::unexpected(location.error());
  const std::string& abs = location->at.path;
  // Without O_CREAT the file must already exist. With O_APPEND each write lands at the current
  // end, even if the file has grown in between.
  auto fd = open_file(*location, O_WRONLY | O_APPEND);
  if (!fd) return std::unexpected(fd.error());
  // In modest pieces: for one large write the page cache asks for large
  // folios, which a kernel with fragmented or host-reclaimed memory hands out
  // many times more slowly than small ones (1 GiB in 16 MiB writes took 2.6 s
  // where 128 KiB writes took 0.2 s).
  constexpr std::size_t kWritePiece = 128 * 1024;
  // 300 KiB go out as pieces of 128, 128 and 44 KiB. If a later piece fails, the earlier ones stay
  // in the file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd->get(), bytes.data(), std::min(bytes.size(), kWritePiece));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would keep the loop going for ever, so it counts as an I/O error.
    if (n <= 0) return std::unexpected(map_io(n < 0 ? errno : EIO, abs));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  // Closed by hand because some file systems report a failed write only at close, and a destructor
  // could not pass that on.
  if (fd->close() != 0) return std::unexpected(map_io(errno, abs));
  return {};
}

std::expected<void, FsError> StdFs::start_sync(const RelPath& file, std::uint64_t offset,
                                               std::uint64_t length) const {
  auto location = locate(file);
  if (!location) return std::unexpected(location.error());
  const std::string& abs = location->at.path;
  // Writeback needs no write access, so read-only files can be started too.
  auto fd = open_file(*location, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  // A length of 0 would mean "to the end of the file" to the kernel.
  if (length == 0) return {};
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  // The first test keeps the subtraction in the second from wrapping, and no sum is formed that
  // could overflow.
  if (offset > kMaxOffset || length > kMaxOffset - offset) {
    return std::unexpected(map_io(EINVAL, abs));
  }
  // Only starts writing the changed pages of the range and does not wait for them or flush the
  // file's metadata. The bytes count as stored only after sync_file.
  if (::sync_file_range(fd->get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                        SYNC_FILE_RANGE_WRITE) != 0) {
    return std::unexpected(map_io(errno, abs));
  }
  return {};
}

std::expected<void, FsError> StdFs::sync_file(const RelPath& file) const {
  auto location = locate(file);
  if (!location) return std::unexpected(location.error());
  auto dir = folder_of(*location);
  if (!dir) return std::unexpected(dir.error());
  // Points into `location`, which therefore has to outlive both opens.
  const char* name = location->at.name.c_str();
  UniqueFd fd(::openat(*dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  // Read-only files can be flushed too.
  if (!fd.valid() && io_kind(errno) == FsErrorKind::kPermissionDenied) {
    fd = UniqueFd(::openat(*dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  if (!fd.valid()) return std::unexpected(open_error(errno, location->at.path));
  // Waits for the content and metadata of the file. The entry of a newly created file in its
  // folder is a separate matter, for which sync_dir exists.
  if (::fsync(fd.get()) != 0) return std::unexpected(map_io(errno, location->at.path));
  return {};
}

std::expected<void, FsError> StdFs::sync_volume() const {
  auto root = root_dir();
  if (!root) return std::unexpected(root.error());
  // The root's own descriptor is O_PATH, which syncfs refuses.
  UniqueFd fd(::openat(*root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(map_io(errno, root_));
  // Covers the whole file system that holds the root, including files outside the root, so the
  // time it takes does not depend on the root's content alone.
  if (::syncfs(fd.get()) != 0) return std::unexpected(map_io(errno, root_));
  return {};
}

std::expected<void, FsError> StdFs::create_dir(const RelPath& dir) const {
  auto location = locate(dir);
  if (!location) return std::unexpected(location.error());
  auto folder = folder_of(*location);
  if (!folder) return std::unexpected(folder.error());
  // Makes a single level, with the mode reduced by the process's umask. A name that is already
  // taken is an error, even if it is a folder.
  if (::mkdirat(*folder, location->at.name.c_str(), 0777) != 0) {
    return std::unexpected(map_io(errno, location->at.path));
  }
  return {};
}

std::expected<void, FsError> StdFs::rename_noreplace(const RelPath& from, const RelPath& to) const {
  return rename_noreplace_with(*this, from, to, RenamePrimitives::system());
}

std::expected<void, FsError> StdFs::rename_noreplace_unflushed(const RelPath& from,
                                                               const RelPath& to) const {
  // The folders are not flushed here, so the caller has to do it, for example with sync_dir,
  // before relying on the rename to outlast a power cut.
  return rename_noreplace_with(*this, from, to, RenamePrimitives::system(), FlushFolders::kNo);
}

void StdFs::sync_dir(const RelPath& dir) const {
  auto root = root_dir();
  // Best effort: with no result to return, a root or folder that cannot be reached is passed over
  // in silence.
  if (!root) return;
  auto fd = open_dir_beneath(*root, dir.components(), O_PATH, *resolve_);
  // The qualification is needed because the member of the same name hides the free function.
  if (fd) platform::sync_dir(fd->get());
}

std::expected<void, FsError> StdFs::remove_file(const RelPath& file) const {
  auto item = existing(file);
  if (!item) return std::unexpected(item.error());
  const AtPath& at = item->location.at;
  const mode_t mode = item->status.st_mode;
  if (S_ISDIR(mode)) {
    return std::unexpected(error_at("è una cartella: ", at.path, FsErrorKind::kIsADirectory));
  }
  // On Linux deleting depends on the permissions of the folder, not of the file, so the system
  // would remove a read-only file. This test refuses it when no write bit is set: 0444 is refused,
  // 0644 passes.
  if ((mode & 0222) == 0) {
    return std::unexpected(
        error_at("file in sola lettura: ", at.path, FsErrorKind::kPermissionDenied));
  }
  // Removes the name itself; if it is a link, its target stays.
  if (::unlinkat(at.dir, at.name.c_str(), 0) != 0) return std::unexpected(map_io(errno, at.path));
  return {};
}

std::expected<void, FsError> StdFs::remove_dir(const RelPath& dir) const {
  if (dir.is_root()) {
    return std::unexpected(
        FsError{"impossibile eliminare la radice", FsErrorKind::kPermissionDenied});
  }
  auto item = existing(dir);
  if (!item) return std::unexpected(item.error());
  const AtPath& at = item->location.at;
  if (!S_ISDIR(item->status.st_mode)) {
    return std::unexpected(error_at("non è una cartella: ", at.path, FsErrorKind::kNotADirectory));
  }
  // AT_REMOVEDIR makes this an rmdir, which fails on a folder that still has content. Nothing is
  // deleted recursively.
  if (::unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR) != 0) {
    return std::unexpected(map_io(errno, at.path));
  }
  return {};
}

std::expected<void, FsError> StdFs::move_to_trash(const RelPath& item) const {
  // Returning here for the root also lets the parent be dereferenced below without a test.
  if (item.is_root()) {
    return std::unexpected(
        FsError{"impossibile spostare la radice nel cestino", FsErrorKind::kPermissionDenied});
  }
  auto found = existing(item);
  if (!found) return std::unexpected(found.error());
  const AtPath& at = found->location.at;

  // The trash facility moves the item by its path: that path, read the
  // ordinary way, has to reach the folder and the item found beneath the root.
  const std::string folder_path = *path(*item.parent());
  struct stat folder, folder_by_path, item_by_path;
  // The empty name with AT_EMPTY_PATH asks about the descriptor itself. The folder's path is read
  // with stat, which follows links as an ordinary lookup would, and the item with lstat, which
  // does not follow the last one. A failed call is treated like a mismatch.
  if (::fstatat(at.dir, "", &folder, AT_EMPTY_PATH) != 0 ||
      ::stat(folder_path.c_str(), &folder_by_path) != 0 || !same_inode(folder, folder_by_path) ||
      ::lstat(at.path.c_str(), &item_by_path) != 0 || !same_inode(item_by_path, found->status)) {
    return std::unexpected(link_met(at.path));
  }
  if (auto trashed = system_trash(at.path); !trashed) {
    return std::unexpected(FsError{
        "cestino non disponibile per " + base::utf8::to_valid(at.path) + ": " + trashed.error(),
        FsErrorKind::kOther});
  }
  return {};
}

std::expected<void, FsError> StdFs::set_readonly(const RelPath& file, bool on) const {
  auto item = existing(file);
  if (!item) return std::unexpected(item.error());
  const AtPath& at = item->location.at;
  const mode_t mode = item->status.st_mode;
  if (!S_ISREG(mode)) {
    return std::unexpected(error_at("non è un file: ", at.path, FsErrorKind::kIsADirectory));
  }
  // Drops the file type and keeps the permission bits. Switching on turns 0644 into 0444;
  // switching off gives write access back to the owner alone, so 0664 switched on and off again
  // ends as 0644.
  const mode_t bits = mode & 07777;
  // A link put in its place since the status read is refused, not followed.
  if (::fchmodat(at.dir, at.name.c_str(), on ? bits & ~mode_t{0222} : bits | 0200,
                 AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(map_io(errno, at.path));
  }
  return {};
}

std::expected<std::string, FsError> StdFs::move_aside(const RelPath& item) const {
  // Without a folder for set-aside items the call is refused before anything is looked up.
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
  // `found` holds the folder descriptor that its `at` refers to, so it has to live until the move
  // is done.
  return move_into(*aside_dir_, item, found->location.at, RenamePrimitives::system(), *resolve_);
}

// For showing only: the conversion may alter bytes that are not UTF-8, so the result need not name
// the root on disk.
std::string StdFs::root_display() const { return base::utf8::to_valid(root_); }

}  // namespace corvessa::platform
