/*
 * Walks a folder depth first and stops at the first thing that belongs to the user, so `found` is
 * complete only when the answer is false.
 */
#include "service/fleet/user_files.h"

#include <filesystem>
#include <system_error>

#include "base/utf8.h"

namespace corvessa::service::fleet {

bool has_user_files(const platform::PlatformRules& rules, const std::string& folder,
                    std::vector<std::vector<std::string>>& found,
                    const std::vector<std::string>& prefix) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    std::error_code unreadable;
    const fs::file_type type = fs::symlink_status(folder, unreadable).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
  }
  // A failed increment also ends the iteration, so only `error` tells a listing cut short from a
  // finished one.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = base::utf8::to_valid(it->path().filename().string());
    if (name.starts_with(".~sync")) continue;
    std::error_code unreadable;
    // The link itself is examined, not its target: a link to a folder is never entered and counts
    // as the user's.
    const fs::file_status status = it->symlink_status(unreadable);
    if (unreadable) continue;
    std::vector<std::string> path = prefix;
    path.push_back(name);
    if (fs::is_directory(status)) {
      if (has_user_files(rules, it->path().string(), found, path)) return true;
    } else if (fs::is_symlink(status) || !rules.is_ignored(name)) {
      return true;
    } else {
      found.push_back(std::move(path));
    }
  }
  // A listing cut short may hide user files.
  return static_cast<bool>(error);
}

}  // namespace corvessa::service::fleet
