#pragma once

#include <string>
#include <string_view>

#include "engine/exec/engine.h"
#include "service/layout/marker.h"

namespace corvessa::service::fleet {

// The checks an engine runs on its own root before each cycle: the root
// holds the marker the client placed there, read through the engine's handle
// on the folder, so that an empty mount point is never taken for a folder
// whose files the user deleted.

// The synchronised folder: its ".~sync-owner" names this account.
engine::exec::RootCheck personal_root_check(const layout::RootMarker& account);
// A space's or a share's folder, inside the synchronised folder: that folder
// is this account's, and the folder's own marker `marker_name` holds its id.
engine::exec::RootCheck perimeter_root_check(std::string root, layout::RootMarker account,
                                             std::string_view marker_name, std::string id);
// The website-backup folder, inside the synchronised folder: that folder is
// this account's, and the backup folder's marker names the account too.
engine::exec::RootCheck plesk_root_check(std::string root, layout::RootMarker account);

}  // namespace corvessa::service::fleet
