#include "service/layout/plesk_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "platform/dir_stream.h"
#include "platform/join_path.h"
#include "service/layout/naming.h"

namespace corvessa::service::layout {
namespace {

using platform::FsError;

constexpr std::string_view kStaging = ".~sync-staging";

// The names in a folder, read before any descent so that a deep tree holds
// one open folder at a time.
std::expected<std::vector<std::string>, FsError> entry_names(const std::string& folder) {
  const platform::DirStream dir(::opendir(folder.c_str()));
  if (!dir) return std::unexpected(platform::map_io(errno, folder));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

PleskFolderError fs_failure(FsError error) { return PleskFolderError{.error = std::move(error)}; }

PleskFolderError not_ours() {
  return PleskFolderError{
      .not_ours = true,
      .error = FsError{std::string(kNotOurs), platform::FsErrorKind::kPermissionDenied},
  };
}

// Only a marker that is there and names another account, or none at all,
// makes the folder not ours; a marker that cannot be read is a failure.
std::expected<void, PleskFolderError> require_marker(const std::string& folder,
                                                     const RootMarker& marker) {
  auto marked = has_marker(folder, kPleskMarker, marker);
  if (!marked) return std::unexpected(fs_failure(std::move(marked.error())));
  if (!*marked) return std::unexpected(not_ours());
  return {};
}

std::expected<void, FsError> remove_tree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return std::unexpected(platform::map_io(error.value(), path));
  return {};
}

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::uint64_t local_size(const std::string& folder) {
  auto names = entry_names(folder);
  if (!names) return 0;
  std::uint64_t total = 0;
  for (const std::string& name : *names) {
    const std::string path = platform::join_path(folder, name);
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) continue;
    if (S_ISREG(status.st_mode)) {
      total += static_cast<std::uint64_t>(status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
      total += local_size(path);
    }
  }
  return total;
}

void make_writable(const std::string& folder) {
  auto names = entry_names(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    const std::string path = platform::join_path(folder, name);
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
    if (S_ISDIR(status.st_mode)) make_writable(path);
    // The owner's bit only: the copy must not become writable for everyone.
    if ((status.st_mode & 0222) == 0) ::chmod(path.c_str(), (status.st_mode & 07777) | 0200);
  }
}

std::expected<void, PleskFolderError> remove_plesk_folder(const std::string& folder,
                                                          const RootMarker& marker) {
  struct stat status;
  if (::lstat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return std::unexpected(fs_failure(platform::map_io(errno, folder)));
  }
  if (auto ours = require_marker(folder, marker); !ours) return ours;
  make_writable(folder);
  if (auto removed = remove_tree(folder); !removed) {
    return std::unexpected(fs_failure(std::move(removed.error())));
  }
  return {};
}

std::expected<std::string, PleskFolderError> archive_plesk_folder(
    const std::string& folder, const std::string& archive, std::string_view label,
    const RootMarker& marker, const platform::PlatformRules& rules) {
  if (auto ours = require_marker(folder, marker); !ours) return std::unexpected(ours.error());
  const std::string_view name = last_component(folder);
  if (!base::utf8::is_valid(name) || !is_single_component(name)) {
    return std::unexpected(
        fs_failure(FsError{"nome della cartella non valido", platform::FsErrorKind::kInvalidName}));
  }
  std::error_code error;
  std::filesystem::create_directories(archive, error);
  if (error) return std::unexpected(fs_failure(platform::map_io(error.value(), archive)));
  auto names = entry_names(archive);
  if (!names) return std::unexpected(fs_failure(std::move(names.error())));
  std::set<std::string> keys;
  for (const std::string& entry : *names) {
    if (base::utf8::is_valid(entry)) keys.insert(rules.name_key(entry));
  }
  const std::string new_name =
      unique_name(rules, std::string(name) + " (" + std::string(label) + ")",
                  [&](std::string_view key) { return keys.contains(std::string(key)); });
  const std::string moved = platform::join_path(archive, new_name);
  if (std::rename(folder.c_str(), moved.c_str()) != 0) {
    return std::unexpected(fs_failure(platform::map_io(errno, folder)));
  }
  ::unlink(platform::join_path(moved, kPleskMarker).c_str());
  const std::string staging = platform::join_path(moved, kStaging);
  struct stat status;
  if (::lstat(staging.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    (void)remove_tree(staging);
  }
  make_writable(moved);
  return new_name;
}

}  // namespace corvessa::service::layout
