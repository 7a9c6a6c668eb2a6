/*
 * Empties a folder except for the named entries, looking each name up through one descriptor, so a
 * rename of the folder meanwhile does not lead elsewhere. A folder that cannot be opened or listed
 * is left as it is.
 */
#include "service/wipe/clear_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/unique_fd.h"
#include "service/wipe/remove.h"

namespace corvessa::service::wipe {

void clear_dir(const std::string& folder, const std::vector<std::string_view>& keep) {
  const platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return;
  const std::optional<std::vector<std::string>> names = list_names(dir.get());
  if (!names) return;
  for (const std::string& name : *names) {
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    struct stat status;
    // A link to a folder is not a folder here: it is unlinked, not entered.
    if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
      Counts ignored;
      remove_entry(dir.get(), name, ignored);
    } else if (::unlinkat(dir.get(), name.c_str(), 0) != 0) {
      (void)::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR);
    }
  }
}

}  // namespace corvessa::service::wipe
