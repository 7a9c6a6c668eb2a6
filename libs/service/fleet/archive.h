#pragma once

#include <expected>
#include <string>

#include "service/fleet/fleet.h"

namespace corvessa::service::fleet {

// Moves the space folder root / W / `folder` into the set-aside folder under
// its dated name; gives the moved folder's path relative to the root.
std::expected<std::string, std::string> move_to_archive(const Fleet& fleet,
                                                        const std::string& folder);
// Lists a folder now in the set-aside folder among the archived spaces, tells
// the user and deletes the space's database.
void record_archived(Fleet& fleet, const layout::PendingArchive& entry, const std::string& path);

}  // namespace corvessa::service::fleet
