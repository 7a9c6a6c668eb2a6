#include "service/watch/tree_walk.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/dir_stream.h"

namespace corvessa::service::watch {

std::uint32_t folder_mask() {
  return IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM |
         IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR;
}

std::optional<WatchError> watch_tree(int inotify_fd, const std::string& path, Start start,
                                     WatchTable& table,
                                     const std::function<void(const std::string&)>& on_entry) {
  std::vector<std::string> pending{path};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    const bool top = folder == path;
    const bool follow = top && start == Start::kRoot;
    struct stat status;
    const int looked = follow ? ::stat(folder.c_str(), &status) : ::lstat(folder.c_str(), &status);
    const int stat_error = looked == 0 ? 0 : errno;
    if (stat_error != 0 || !S_ISDIR(status.st_mode)) {
      if (!top) continue;
      return WatchError{.error_number = stat_error != 0 ? stat_error : ENOTDIR, .path = folder};
    }
    if (table.contains(status.st_dev, status.st_ino)) continue;
    // A link put in the folder's place since the look is not followed either.
    const int wd = ::inotify_add_watch(inotify_fd, folder.c_str(),
                                       follow ? folder_mask() : folder_mask() | IN_DONT_FOLLOW);
    if (wd < 0) {
      auto error = WatchError::from_add_watch(errno, folder);
      if (top || error.is_limit()) return error;
      continue;
    }
    table.insert(wd, {.path = folder, .device = status.st_dev, .inode = status.st_ino});

    // Listed after the watch exists, so that nothing created meanwhile is
    // missed: it is either listed here or reported by the watch.
    const platform::DirStream dir(::opendir(folder.c_str()));
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = folder + "/" + std::string(name);
      if (on_entry) on_entry(child);
      // Entries of unknown type are checked when their turn comes.
      if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
        pending.push_back(std::move(child));
      }
    }
  }
  return std::nullopt;
}

}  // namespace corvessa::service::watch
