/*
 * Keeps three indexes of the watched folders in step: by descriptor, by path and by (device,
 * inode). Changes to single entries go through insert and erase, and the subtree and merge
 * operations are built on these two.
 */
#include "service/watch/watch_table.h"

namespace corvessa::service::watch {

bool WatchTable::contains(dev_t device, ino_t inode) const {
  return inodes_.contains({device, inode});
}

void WatchTable::insert(int wd, Folder folder) {
  erase(wd);
  by_path_[folder.path] = wd;
  inodes_.insert({folder.device, folder.inode});
  // Comes last because it moves the folder whose path and inode the lines above still read.
  by_wd_.emplace(wd, std::move(folder));
}

const std::string* WatchTable::path_of(int wd) const {
  const auto found = by_wd_.find(wd);
  // The pointer is valid only until this entry is erased or replaced.
  return found == by_wd_.end() ? nullptr : &found->second.path;
}

void WatchTable::erase(int wd) {
  const auto found = by_wd_.find(wd);
  if (found == by_wd_.end()) return;
  const auto by_path = by_path_.find(found->second.path);
  // The path may already belong to a newer descriptor, whose entry must stay.
  if (by_path != by_path_.end() && by_path->second == wd) by_path_.erase(by_path);
  inodes_.erase({found->second.device, found->second.inode});
  by_wd_.erase(found);
}

std::vector<int> WatchTable::erase_subtree(std::string_view path) {
  std::vector<int> gone;
  if (const auto self = by_path_.find(path); self != by_path_.end()) gone.push_back(self->second);
  // "a/b/" sorts after "a/b-c" and before every path below "a/b".
  const std::string prefix = std::string(path) + "/";
  for (auto it = by_path_.lower_bound(prefix);
       it != by_path_.end() && it->first.starts_with(prefix); ++it) {
    gone.push_back(it->second);
  }
  // Erasing inside the loop above would invalidate its iterator.
  for (const int wd : gone) erase(wd);
  return gone;
}

void WatchTable::absorb(WatchTable other) {
  for (auto& [wd, folder] : other.by_wd_) {
    // On a shared descriptor this table's own entry wins.
    if (!contains(wd)) insert(wd, std::move(folder));
  }
}

std::vector<int> WatchTable::descriptors() const {
  std::vector<int> all;
  all.reserve(by_wd_.size());
  for (const auto& [wd, folder] : by_wd_) all.push_back(wd);
  return all;
}

}  // namespace corvessa::service::watch
