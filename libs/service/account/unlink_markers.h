#pragma once

#include <string>

namespace corvessa::service::account {

// Removes the client's marker files from the folder, its sub-folders and
// theirs, leaving the client's own ".~sync-" folders alone but for an empty
// staging folder, which goes too. Nothing below the folder is reached
// through a link, and every failure is ignored.
void unlink_markers(const std::string& folder);

}  // namespace corvessa::service::account
