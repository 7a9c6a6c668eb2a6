#pragma once

#include <string>
#include <vector>

#include "platform/rules.h"

namespace corvessa::service::fleet {

// Whether the folder still holds anything of the user's: a file the rules do
// not ignore, or a symbolic link, at any depth; the client's own ".~sync"
// entries do not count. The ignored files met are appended to `found`, each
// as its name components after `prefix`. A folder that cannot be listed
// counts as holding user files when it exists.
bool has_user_files(const platform::PlatformRules& rules, const std::string& folder,
                    std::vector<std::vector<std::string>>& found,
                    const std::vector<std::string>& prefix);

}  // namespace corvessa::service::fleet
