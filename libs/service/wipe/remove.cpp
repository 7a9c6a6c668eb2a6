#include "service/wipe/remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/dir_stream.h"
#include "platform/unique_fd.h"

namespace corvessa::service::wipe {
namespace {

using platform::UniqueFd;

Removal last_result(int rc) {
  if (rc == 0) return {};
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

mode_t writable_mode(mode_t mode) {
  return (mode & 07777) | (S_ISDIR(mode) ? S_IRWXU : S_IRUSR | S_IWUSR);
}

// A non-folder, or a link put where a folder was.
void remove_non_folder(int folder, const std::string& name, Counts& counts) {
  Removal removed = remove_file(folder, name);
  if (!removed && removed.error() == std::errc::is_a_directory) {
    removed = last_result(::unlinkat(folder, name.c_str(), AT_REMOVEDIR));
  }
  count(removed, counts);
}

}  // namespace

void make_writable(int folder, const std::string& name) {
  struct stat status;
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(status.st_mode)) return;
  const mode_t wanted = writable_mode(status.st_mode);
  if (wanted == (status.st_mode & 07777)) return;
  // Refuses a link that took the entry's place meanwhile.
  (void)::fchmodat(folder, name.c_str(), wanted, AT_SYMLINK_NOFOLLOW);
}

void make_writable(int folder) {
  struct stat status;
  if (::fstat(folder, &status) != 0) return;
  const mode_t wanted = writable_mode(status.st_mode);
  if (wanted != (status.st_mode & 07777)) (void)::fchmod(folder, wanted);
}

Removal remove_file(int folder, const std::string& name) {
  Removal removed = last_result(::unlinkat(folder, name.c_str(), 0));
  if (removed || removed.error() != std::errc::permission_denied) return removed;
  make_writable(folder, name);
  make_writable(folder);
  return last_result(::unlinkat(folder, name.c_str(), 0));
}

std::optional<std::vector<std::string>> list_names(int folder) {
  // The listing reads through a descriptor of its own, so `folder` stays
  // usable for the removals.
  const platform::DirStream dir(::fdopendir(::dup(folder)));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

void remove_entry(int folder, const std::string& name, Counts& counts,
                  const BeforeDescend& before_descend) {
  // Names come from a listing, so they never leave the folder ("/", "."
  // and ".." cannot occur); an empty one would name the folder itself.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    ++counts.errors;
    return;
  }
  struct stat status;
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    remove_non_folder(folder, name, counts);
    return;
  }

  make_writable(folder, name);
  if (before_descend) before_descend(folder, name);
  const UniqueFd child(
      ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!child.valid()) {
    // No longer a folder: removed as whatever took its place, never entered.
    if (errno == ELOOP || errno == ENOTDIR) {
      remove_non_folder(folder, name, counts);
    } else if (errno != ENOENT) {
      ++counts.errors;
    }
    return;
  }
  const std::optional<std::vector<std::string>> names = list_names(child.get());
  if (!names) {
    ++counts.errors;
    return;
  }
  for (const std::string& entry : *names) remove_entry(child.get(), entry, counts, before_descend);
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) ++counts.errors;
}

}  // namespace corvessa::service::wipe
