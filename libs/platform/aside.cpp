#include "platform/aside.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "base/utf8.h"
#include "platform/join_path.h"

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

// "report.pdf" -> "report (n).pdf"; a leading dot starts no extension, so
// ".bashrc" -> ".bashrc (n)", and "archive.tar.gz" -> "archive.tar (n).gz".
std::string numbered(const std::string& name, std::uint64_t n) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

}  // namespace

std::expected<std::string, FsError> move_into(const std::string& area, const RelPath& item,
                                              const std::string& item_abs,
                                              const RenamePrimitives& primitives) {
  if (item.is_root()) {
    return std::unexpected(
        FsError{"impossibile spostare la radice", FsErrorKind::kPermissionDenied});
  }
  const std::vector<std::string>& components = item.components();
  std::string folder = area;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) folder = join_path(folder, components[i]);
  if (const int error = make_dirs(folder); error != 0) {
    return std::unexpected(map_io(error, folder));
  }

  struct stat item_status;
  const bool writable_file = ::lstat(item_abs.c_str(), &item_status) == 0 &&
                             S_ISREG(item_status.st_mode) && (item_status.st_mode & 0222) != 0;

  // Every candidate is taken by the no-replace rename, so that neither a
  // dangling link nor an item appearing after the check is ever replaced.
  const std::string& name = components.back();
  std::string target;
  for (std::uint64_t n = 1;; ++n) {
    target = join_path(folder, n == 1 ? name : numbered(name, n));
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0) continue;

    const KernelRenameOutcome outcome = primitives.kernel_rename(item_abs, target);
    if (outcome.status == KernelRenameStatus::kDone) break;
    if (outcome.status == KernelRenameStatus::kFailed) {
      if (outcome.error == EEXIST) continue;
      return std::unexpected(map_io(outcome.error, item_abs));
    }
    auto moved = fallback_rename_noreplace(item_abs, target, writable_file, primitives);
    if (moved) break;
    if (moved.error().kind != FsErrorKind::kAlreadyExists) return std::unexpected(moved.error());
  }

  clear_readonly_tree(target);
  return base::utf8::to_valid(target);
}

void clear_readonly_tree(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return;
  if (S_ISREG(status.st_mode)) {
    if ((status.st_mode & 0200) == 0) ::chmod(path.c_str(), (status.st_mode & 07777) | 0200);
    return;
  }
  if (!S_ISDIR(status.st_mode)) return;
  // Names first, then the descent, so that a deep tree holds one open
  // folder at a time.
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) clear_readonly_tree(join_path(path, name));
}

}  // namespace corvessa::platform
