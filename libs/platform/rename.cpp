/*
 * Renames an item inside an opened root without replacing what already stands at the destination.
 * rename_noreplace_with locates both ends, settles the case of an occupied destination and then
 * asks the kernel for a no-replace rename; where that is unsupported, it falls back to a hard link
 * and unlink, or to a check and a plain rename. System calls work on a folder descriptor plus a
 * name, while the path text serves messages and the comparison of parents. Folders are flushed
 * last, once the move has succeeded.
 */
#include "platform/rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "platform/fs_meta.h"
#include "platform/same_inode.h"
#include "platform/std_fs.h"

namespace corvessa::platform {
namespace {

// A file name may hold bytes that are not UTF-8, so the path passes through to_valid before it
// enters the message.
FsError destination_exists(const std::string& to) {
  return FsError{std::string(kDestinationExists) + base::utf8::to_valid(to),
                 FsErrorKind::kAlreadyExists};
}

// c_str() ends at the first NUL for a system call, so "b\0" would act on the item "b".
bool has_nul(const std::string& name) { return name.find('\0') != std::string::npos; }

// Link failures that a check-then-rename would meet as well.
bool link_failure_is_final(FsErrorKind kind) {
  switch (kind) {
    case FsErrorKind::kNotFound:
    case FsErrorKind::kNotADirectory:
    case FsErrorKind::kLocked:
    case FsErrorKind::kInvalidName:
    case FsErrorKind::kPathTooLong:
    case FsErrorKind::kNoSpace:
      return true;
    // EXDEV, EPERM and EMLINK end up here: the link is refused, but a plain rename may still work.
    default:
      return false;
  }
}

// The look and the rename are two separate steps, which is why the kernel flag, and for writable
// files the hard link, are tried first.
std::expected<void, FsError> check_then_rename(const AtPath& from, const AtPath& to) {
  auto existing = lmeta(to);
  // lmeta has three outcomes: an error, nothing there, or the status of what is there. Only the
  // second lets the rename go on.
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::unexpected(destination_exists(to.path));
  if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) {
    return std::unexpected(map_io(errno, from.path));
  }
  return {};
}

}  // namespace

KernelRenameOutcome kernel_rename_noreplace(const AtPath& from, const AtPath& to) {
  if (has_nul(from.name) || has_nul(to.name)) return {KernelRenameStatus::kUnsupported};
  if (::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_NOREPLACE) == 0) {
    return {KernelRenameStatus::kDone};
  }
  const int error = errno;
  // EINVAL also comes back when a folder would move beneath itself. Counting it as unsupported
  // loses nothing there, since the plain rename of the fallback meets the same error.
  if (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
    return {KernelRenameStatus::kUnsupported};
  }
  return {KernelRenameStatus::kFailed, error};
}

KernelRenameOutcome RenamePrimitives::kernel_rename(const AtPath& from, const AtPath& to) const {
  return kernel_rename_noreplace(from, to);
}

int RenamePrimitives::link(const AtPath& from, const AtPath& to) const {
  return ::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0) == 0 ? 0 : errno;
}

int RenamePrimitives::unlink(const AtPath& item) const {
  // Without AT_REMOVEDIR this removes files and not folders, which is enough for a fallback that
  // links regular files only.
  return ::unlinkat(item.dir, item.name.c_str(), 0) == 0 ? 0 : errno;
}

bool RenamePrimitives::same_item_other_name(const AtPath& from, const AtPath& to) const {
  // The qualifier picks the free function; the bare name would find this member and call itself
  // without end.
  return platform::same_item_other_name(from, to);
}

const RenamePrimitives& RenamePrimitives::system() {
  static const RenamePrimitives primitives;
  return primitives;
}

// Compares the parents as text, then both descriptors and both items by inode, and last reads the
// folder for an entry spelled exactly like `to`. With one entry report.txt on a folding file
// system, Report.txt reaches the same inode but is not listed: true. With b a hard link of a, b is
// listed: false. A call that fails before the listing gives false too, which the caller takes as a
// collision.
bool same_item_other_name(const AtPath& from, const AtPath& to) {
  const RelPath from_path = RelPath::parse(from.path);
  const RelPath to_path = RelPath::parse(to.path);
  const std::vector<std::string>& from_parts = from_path.components();
  const std::vector<std::string>& to_parts = to_path.components();
  // Also keeps end() - 1 below valid, which needs at least one component.
  if (from_parts.empty() || to_parts.empty()) return false;
  if (!std::equal(from_parts.begin(), from_parts.end() - 1, to_parts.begin(), to_parts.end() - 1)) {
    return false;
  }

  struct stat from_dir, to_dir, from_status, to_status;
  // With an empty name and AT_EMPTY_PATH the status is that of the descriptor itself.
  if (::fstatat(from.dir, "", &from_dir, AT_EMPTY_PATH) != 0 ||
      ::fstatat(to.dir, "", &to_dir, AT_EMPTY_PATH) != 0 || !same_inode(from_dir, to_dir)) {
    return false;
  }
  // Links are not followed, so a symbolic link and the file it points to count as two items.
  if (::fstatat(from.dir, from.name.c_str(), &from_status, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(to.dir, to.name.c_str(), &to_status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_inode(from_status, to_status)) {
    return false;
  }

  // A second hard link is an entry of its own, and so a real collision.
  const int listing = ::openat(to.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  // On success the stream owns the descriptor and closedir closes it; the plain close is for a
  // failed fdopendir alone.
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return false;
  }
  bool spelled_out = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // When both names are equal, the entry found is `from` itself and not a second one.
    if (name == to.name && name != from.name) {
      spelled_out = true;
      break;
    }
  }
  ::closedir(dir);
  return !spelled_out;
}

std::expected<void, FsError> fallback_rename_noreplace(const AtPath& from, const AtPath& to,
                                                       bool writable_file,
                                                       const RenamePrimitives& primitives) {
  if (writable_file) {
    const int link_error = primitives.link(from, to);
    if (link_error == 0) {
      if (const int unlink_error = primitives.unlink(from); unlink_error != 0) {
        // The item has both names at this point. Dropping the new one restores the start, and the
        // error reported is that of the first unlink, whatever this one returns.
        primitives.unlink(to);
        return std::unexpected(map_io(unlink_error, from.path));
      }
      return {};
    }
    // The link call itself refuses a taken name, so no separate check is needed on this route.
    if (link_error == EEXIST) return std::unexpected(destination_exists(to.path));
    if (link_failure_is_final(io_kind(link_error))) {
      return std::unexpected(map_io(link_error, from.path));
    }
    // No hard links here (another device, a file system without them):
    // check, then rename.
  }
  return check_then_rename(from, to);
}

void sync_dir(int dir) {
  // The folder may be open for path lookups only, which cannot be flushed.
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<void, FsError> rename_noreplace_with(const StdFs& fs, const RelPath& from,
                                                   const RelPath& to,
                                                   const RenamePrimitives& primitives,
                                                   FlushFolders flush) {
  auto from_abs = fs.path(from);
  if (!from_abs) return std::unexpected(from_abs.error());
  auto to_abs = fs.path(to);
  if (!to_abs) return std::unexpected(to_abs.error());
  if (from.is_root() || to.is_root()) {
    return std::unexpected(
        FsError{"impossibile rinominare la radice", FsErrorKind::kPermissionDenied});
  }

  auto source = fs.locate(from);
  if (!source) return std::unexpected(source.error());
  std::optional<struct stat> from_status;
  // `missing` is 0 or an errno value from the way to the item. A source that cannot be reached is
  // reported below just like one that is absent.
  if (source->missing == 0) {
    auto status = lmeta(source->at);
    if (!status) return std::unexpected(status.error());
    from_status = *status;
  }
  if (!from_status) {
    return std::unexpected(
        FsError{"non trovato: " + base::utf8::to_valid(*from_abs), FsErrorKind::kNotFound});
  }
  // Comes after the source check, so that renaming a missing item to itself still says not found.
  if (from == to) return {};

  auto target = fs.locate(to);
  if (!target) return std::unexpected(target.error());
  // The rename itself would fail so.
  if (target->missing != 0) return std::unexpected(map_io(target->missing, *from_abs));
  auto to_status = lmeta(target->at);
  if (!to_status) return std::unexpected(to_status.error());
  if (*to_status) {
    if (!primitives.same_item_other_name(source->at, target->at)) {
      return std::unexpected(destination_exists(*to_abs));
    }
    // Only the written form of the name changes.
    if (::renameat(source->at.dir, source->at.name.c_str(), target->at.dir,
                   target->at.name.c_str()) != 0) {
      return std::unexpected(map_io(errno, *from_abs));
    }
    // One flush is enough, as a respelling stays within one folder.
    if (flush == FlushFolders::kYes) sync_dir(target->at.dir);
    return {};
  }

  const KernelRenameOutcome outcome = primitives.kernel_rename(source->at, target->at);
  switch (outcome.status) {
    case KernelRenameStatus::kDone:
      break;
    case KernelRenameStatus::kUnsupported: {
      const mode_t mode = from_status->st_mode;
      // 0222 covers the write bits of owner, group and others: 0644 & 0222 is 0200, so the file
      // goes by hard link; 0444 & 0222 is 0, so it takes the check and rename.
      const bool writable_file = S_ISREG(mode) && (mode & 0222) != 0;
      if (auto moved = fallback_rename_noreplace(source->at, target->at, writable_file, primitives);
          !moved) {
        return moved;
      }
      break;
    }
    // A destination that appeared after the check above arrives here as EEXIST.
    case KernelRenameStatus::kFailed:
      return std::unexpected(map_io(outcome.error, *from_abs));
  }

  if (flush == FlushFolders::kNo) return {};
  // The folder that gained the entry is flushed before the one that lost it; when both are the
  // same, a single flush covers the two changes.
  sync_dir(target->at.dir);
  if (from.parent() != to.parent()) sync_dir(source->at.dir);
  return {};
}

}  // namespace corvessa::platform
