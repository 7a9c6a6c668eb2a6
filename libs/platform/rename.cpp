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
#include "platform/std_fs.h"

namespace corvessa::platform {
namespace {

FsError destination_exists(const std::string& to) {
  return FsError{std::string(kDestinationExists) + base::utf8::to_valid(to),
                 FsErrorKind::kAlreadyExists};
}

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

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
    default:
      return false;
  }
}

std::expected<void, FsError> check_then_rename(const std::string& from, const std::string& to) {
  auto existing = lmeta(to);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::unexpected(destination_exists(to));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(map_io(errno, from));
  return {};
}

// The folder holding an item, as an absolute path; the root for a top item.
std::string parent_dir(const StdFs& fs, const RelPath& item) {
  const std::optional<RelPath> parent = item.parent();
  // Every prefix of a resolved path resolves.
  return parent ? *fs.path(*parent) : fs.root();
}

}  // namespace

KernelRenameOutcome kernel_rename_noreplace(const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return {KernelRenameStatus::kUnsupported};
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {KernelRenameStatus::kDone};
  }
  const int error = errno;
  if (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
    return {KernelRenameStatus::kUnsupported};
  }
  return {KernelRenameStatus::kFailed, error};
}

KernelRenameOutcome RenamePrimitives::kernel_rename(const std::string& from,
                                                    const std::string& to) const {
  return kernel_rename_noreplace(from, to);
}

int RenamePrimitives::link(const std::string& from, const std::string& to) const {
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RenamePrimitives::unlink(const std::string& path) const {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool RenamePrimitives::same_item_other_name(const std::string& from, const std::string& to) const {
  return platform::same_item_other_name(from, to);
}

const RenamePrimitives& RenamePrimitives::system() {
  static const RenamePrimitives primitives;
  return primitives;
}

bool same_item_other_name(const std::string& from, const std::string& to) {
  const RelPath from_path = RelPath::parse(from);
  const RelPath to_path = RelPath::parse(to);
  const std::vector<std::string>& from_parts = from_path.components();
  const std::vector<std::string>& to_parts = to_path.components();
  if (from_parts.empty() || to_parts.empty()) return false;
  if (!std::equal(from_parts.begin(), from_parts.end() - 1, to_parts.begin(), to_parts.end() - 1)) {
    return false;
  }

  struct stat from_status, to_status;
  if (::lstat(from.c_str(), &from_status) != 0 || ::lstat(to.c_str(), &to_status) != 0) {
    return false;
  }
  if (from_status.st_dev != to_status.st_dev || from_status.st_ino != to_status.st_ino) {
    return false;
  }

  // A second hard link is an entry of its own, and so a real collision.
  const std::string& from_name = from_parts.back();
  const std::string& to_name = to_parts.back();
  const std::size_t slash = to.rfind('/');
  const std::string folder = slash == 0 ? "/" : to.substr(0, slash);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool spelled_out = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == to_name && name != from_name) {
      spelled_out = true;
      break;
    }
  }
  ::closedir(dir);
  return !spelled_out;
}

std::expected<void, FsError> fallback_rename_noreplace(const std::string& from,
                                                       const std::string& to, bool writable_file,
                                                       const RenamePrimitives& primitives) {
  if (writable_file) {
    const int link_error = primitives.link(from, to);
    if (link_error == 0) {
      if (const int unlink_error = primitives.unlink(from); unlink_error != 0) {
        primitives.unlink(to);
        return std::unexpected(map_io(unlink_error, from));
      }
      return {};
    }
    if (link_error == EEXIST) return std::unexpected(destination_exists(to));
    if (link_failure_is_final(io_kind(link_error))) {
      return std::unexpected(map_io(link_error, from));
    }
    // No hard links here (another device, a file system without them):
    // check, then rename.
  }
  return check_then_rename(from, to);
}

void sync_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<void, FsError> rename_noreplace_with(const StdFs& fs, const RelPath& from,
                                                   const RelPath& to,
                                                   const RenamePrimitives& primitives) {
  auto from_abs = fs.path(from);
  if (!from_abs) return std::unexpected(from_abs.error());
  auto to_abs = fs.path(to);
  if (!to_abs) return std::unexpected(to_abs.error());
  if (from.is_root() || to.is_root()) {
    return std::unexpected(
        FsError{"impossibile rinominare la radice", FsErrorKind::kPermissionDenied});
  }

  auto from_status = lmeta(*from_abs);
  if (!from_status) return std::unexpected(from_status.error());
  if (!*from_status) {
    return std::unexpected(
        FsError{"non trovato: " + base::utf8::to_valid(*from_abs), FsErrorKind::kNotFound});
  }
  if (from == to) return {};

  const std::string to_dir = parent_dir(fs, to);
  auto to_status = lmeta(*to_abs);
  if (!to_status) return std::unexpected(to_status.error());
  if (*to_status) {
    if (!primitives.same_item_other_name(*from_abs, *to_abs)) {
      return std::unexpected(destination_exists(*to_abs));
    }
    // Only the written form of the name changes.
    if (::rename(from_abs->c_str(), to_abs->c_str()) != 0) {
      return std::unexpected(map_io(errno, *from_abs));
    }
    sync_dir(to_dir);
    return {};
  }

  const KernelRenameOutcome outcome = primitives.kernel_rename(*from_abs, *to_abs);
  switch (outcome.status) {
    case KernelRenameStatus::kDone:
      break;
    case KernelRenameStatus::kUnsupported: {
      const mode_t mode = (*from_status)->st_mode;
      const bool writable_file = S_ISREG(mode) && (mode & 0222) != 0;
      if (auto moved = fallback_rename_noreplace(*from_abs, *to_abs, writable_file, primitives);
          !moved) {
        return moved;
      }
      break;
    }
    case KernelRenameStatus::kFailed:
      return std::unexpected(map_io(outcome.error, *from_abs));
  }

  sync_dir(to_dir);
  if (from.parent() != to.parent()) sync_dir(parent_dir(fs, from));
  return {};
}

}  // namespace corvessa::platform
