#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvessa::service::watch {

// The folders one inotify instance watches: each watch descriptor with the
// path the folder was reached by. Each folder's (device, inode) is kept too,
// so that a folder reached twice, through a link loop or a second link, is
// watched and entered once.
class WatchTable {
 public:
  struct Folder {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
  };

  bool contains(dev_t device, ino_t inode) const;
  bool contains(int wd) const { return by_wd_.contains(wd); }
  // A descriptor the kernel hands out again for the same folder replaces
  // its old entry.
  void insert(int wd, Folder folder);
  // Null when `wd` is not (or no longer) ours.
  const std::string* path_of(int wd) const;
  // Forgets a watch the kernel has dropped.
  void erase(int wd);
  // Forgets the folder at `path` and every folder below it, and gives
  // their descriptors.
  std::vector<int> erase_subtree(std::string_view path);

  // Takes the entries of `other` whose descriptors this table lacks.
  void absorb(WatchTable other);

  std::vector<int> descriptors() const;
  std::size_t size() const { return by_wd_.size(); }

 private:
  std::unordered_map<int, Folder> by_wd_;
  // Ordered, so that a subtree is one range.
  std::map<std::string, int, std::less<>> by_path_;
  std::set<std::pair<dev_t, ino_t>> inodes_;
};

}  // namespace corvessa::service::watch
