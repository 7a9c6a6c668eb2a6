#include "platform/aside.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "base/utf8.h"
#include "platform/fs_meta.h"
#include "platform/join_path.h"
#include "platform/unique_fd.h"

namespace corvessa::platform {
namespace {

// mkdir -p; 0 or the errno value.
int make_dirs(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  const int error = errno;
  if (error == EEXIST) {
    struct stat status;
    return ::stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
  }
  const std::size_t slash = dir.rfind('/');
  if (error != ENOENT || slash == std::string::npos || slash == 0) return error;
  if (const int parent = make_dirs(dir.substr(0, slash)); parent != 0) return parent;
  if (::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
}

// The folder of the item inside the area, made where missing and opened
// without following a link; the errno value on failure, ELOOP for a link.
std::expected<UniqueFd, int> make_folder(const std::string& area,
                                         std::span<const std::string> components,
                                         const ResolvePrimitives& resolve) {
  if (const int error = make_dirs(area); error != 0) return std::unexpected(error);
  UniqueFd folder(::open(area.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(errno);
  for (const std::string& component : components) {
    if (::mkdirat(folder.get(), component.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(errno);
    }
    auto next = open_dir_beneath(folder.get(), std::span(&component, 1), O_PATH, resolve);
    if (!next) return std::unexpected(next.error());
    folder = std::move(*next);
  }
  return folder;
}

// "report.pdf" -> "report (n).pdf"; a leading dot starts no extension, so
// ".bashrc" -> ".bashrc (n)", and "archive.tar.gz" -> "archive.tar (n).gz".
std::string numbered(const std::string& name, std::uint64_t n) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

}  // namespace

std::expected<std::string, FsError> move_into(const std::string& area, const RelPath& item,
                                              const AtPath& from,
                                              const RenamePrimitives& primitives,
                                              const ResolvePrimitives& resolve) {
  if (item.is_root()) {
    return std::unexpected(
        FsError{"impossibile spostare la radice", FsErrorKind::kPermissionDenied});
  }
  const std::vector<std::string>& components = item.components();
  const std::span<const std::string> above(components.data(), components.size() - 1);
  std::string folder_path = area;
  for (const std::string& component : above) folder_path = join_path(folder_path, component);
  auto folder = make_folder(area, above, resolve);
  if (!folder) {
    if (folder.error() == ELOOP) {
      return std::unexpected(
          FsError{std::string(kUnsupportedItem) + base::utf8::to_valid(folder_path),
                  FsErrorKind::kSymlink});
    }
    return std::unexpected(map_io(folder.error(), folder_path));
  }

  auto item_status = lmeta(from);
  const bool writable_file = item_status && *item_status && S_ISREG((*item_status)->st_mode) &&
                             ((*item_status)->st_mode & 0222) != 0;

  // Every candidate is taken by the no-replace rename, so that neither a
  // dangling link nor an item appearing after the check is ever replaced.
  const std::string& name = components.back();
  AtPath target{folder->get(), {}, {}};
  for (std::uint64_t n = 1;; ++n) {
    target.name = n == 1 ? name : numbered(name, n);
    target.path = join_path(folder_path, target.name);
    struct stat existing;
    if (::fstatat(target.dir, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) continue;

    const KernelRenameOutcome outcome = primitives.kernel_rename(from, target);
    if (outcome.status == KernelRenameStatus::kDone) break;
    if (outcome.status == KernelRenameStatus::kFailed) {
      if (outcome.error == EEXIST) continue;
      return std::unexpected(map_io(outcome.error, from.path));
    }
    auto moved = fallback_rename_noreplace(from, target, writable_file, primitives);
    if (moved) break;
    if (moved.error().kind != FsErrorKind::kAlreadyExists) return std::unexpected(moved.error());
  }

  clear_readonly_tree(target.dir, target.name);
  return base::utf8::to_valid(target.path);
}

void clear_readonly_tree(int dir, const std::string& name) {
  struct stat status;
  if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISREG(status.st_mode)) {
    if ((status.st_mode & 0200) == 0) {
      ::fchmodat(dir, name.c_str(), (status.st_mode & 07777) | 0200, AT_SYMLINK_NOFOLLOW);
    }
    return;
  }
  if (!S_ISDIR(status.st_mode)) return;
  // A link put in place of the folder since the status read is not entered.
  const UniqueFd folder(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return;
  // Names first, then the descent, so that a deep tree holds one listing
  // open at a time.
  std::vector<std::string> names;
  const int listing = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  ::closedir(entries);
  for (const std::string& entry_name : names) clear_readonly_tree(folder.get(), entry_name);
}

}  // namespace corvessa::platform
