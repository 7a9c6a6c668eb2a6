/*
 * Clears marker files out of a folder tree by descriptor. The entry point opens the top folder; a
 * recursive walk then lists the folder it is given, goes down into sub-folders, unlinks markers
 * and last tries to remove the staging folder there. A step that fails is passed over, so one
 * unreadable entry does not keep the others from being handled.
 */
#include "service/account/unlink_markers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/work_names.h"
#include "platform/dir_stream.h"
#include "platform/unique_fd.h"
#include "service/account/folder_owner.h"
#include "service/layout/marker.h"

namespace corvessa::service::account {
namespace {

using platform::UniqueFd;

constexpr std::array<std::string_view, 6> kMarkers = {kOwnerMarker,         layout::kSpacesMarker,
                                                      layout::kSpaceMarker, layout::kSharesMarker,
                                                      layout::kShareMarker, layout::kPleskMarker};
// Depth is 0 at the top folder, so folders at depth 2 are still cleaned but their sub-folders are
// not entered.
constexpr int kDeepest = 2;

void walk(int folder, int depth) {
  // The listing gets a descriptor of its own; `folder` stays ours for the
  // lookups and removals, which never leave it.
  const platform::DirStream dir(::fdopendir(::dup(folder)));
  if (!dir) return;
  // Names are gathered before anything is unlinked, because readdir need not give a steady listing
  // while entries disappear.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    struct stat status;
    // A link is judged as itself, neither directory nor regular file, so it is neither entered nor
    // removed.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      if (depth >= kDeepest || name.starts_with(".~sync-")) continue;
      // O_NOFOLLOW refuses a link put in the directory's place since the check above.
      const UniqueFd child(
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.valid()) walk(child.get(), depth + 1);
    } else if (S_ISREG(status.st_mode) &&
               std::find(kMarkers.begin(), kMarkers.end(), name) != kMarkers.end()) {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
  // Only while empty: whatever is left inside may be the user's.
  ::unlinkat(folder, std::string(engine::kStagingName).c_str(), AT_REMOVEDIR);
}

}  // namespace

void unlink_markers(const std::string& folder) {
  const UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid()) walk(root.get(), 0);
}

}  // namespace corvessa::service::account
