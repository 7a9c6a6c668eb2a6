#pragma once

#include <string>
#include <string_view>

#include "service/fleet/mounted.h"
#include "service/layout/marker.h"

namespace corvessa::service::fleet {

// A missing folder of the client reads as deleted by the user only where the
// disk shows it: an unmounted disk leaves an empty mount point, which would
// otherwise make every perimeter on it look deleted at once.

// `root_is_ours`, and the special folder that held the missing one is
// there with this account's marker file of that name.
bool missing_by_user(const std::string& root, const layout::RootMarker& account,
                     const std::string& parent, std::string_view parent_marker);

}  // namespace corvessa::service::fleet
