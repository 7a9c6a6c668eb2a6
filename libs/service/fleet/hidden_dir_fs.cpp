/*
 * Listings come from the wrapped disk view, and those of the root lose their reserved names on the
 * way out. read_dir goes through read_dir_links, so both forms show the same entries.
 */
#include "service/fleet/hidden_dir_fs.h"

#include <algorithm>

namespace corvessa::service::fleet {

std::expected<std::vector<platform::DirEntry>, platform::FsError> HiddenDirFs::read_dir(
    const platform::RelPath& dir) const {
  auto listing = read_dir_links(dir);
  if (!listing) return std::unexpected(std::move(listing.error()));
  return std::move(listing->entries);
}

std::expected<platform::DirListing, platform::FsError> HiddenDirFs::read_dir_links(
    const platform::RelPath& dir) const {
  auto listing = fs_.read_dir_links(dir);
  // A reserved name deeper in the tree stays visible.
  if (!listing || !dir.is_root()) return listing;
  std::erase_if(listing->entries, [&](const platform::DirEntry& entry) {
    return is_reserved(*rules_, *reserved_, entry.name);
  });
  std::erase_if(listing->links,
                [&](const std::string& name) { return is_reserved(*rules_, *reserved_, name); });
  return listing;
}

bool HiddenDirFs::follow_root(const std::function<bool(const platform::LocalFs&)>& accept) {
  auto again = platform::StdFs::open(fs_.root());
  if (!again || !accept(*again)) return false;
  // Copied before the assignment below, which discards the old view and its aside folder.
  if (fs_.aside_dir()) again->set_aside_dir(*fs_.aside_dir());
  fs_ = std::move(*again);
  return true;
}

}  // namespace corvessa::service::fleet
