#pragma once

#include <string>
#include <string_view>

#include "engine/exec/engine.h"
#include "service/fleet/hidden_dir_fs.h"
#include "service/layout/marker.h"

namespace corvessa::service::fleet {

// The checks an engine runs on its own root before each cycle: the root
// holds the marker the client placed there, read through the engine's handle
// on the folder, so that an empty mount point is never taken for a folder
// whose files the user deleted.

// The synchronised folder: its ".~sync-owner" names this account.
engine::exec::RootCheck personal_root_check(const layout::RootMarker& account);
// A marker the start could not write for lack of room, and the state
// directory that remembers it across restarts.
struct OwedMarker {
  std::string state_dir;
  bool owed = false;
};
// The same, asked through the personal engine's `view` of the root, which
// moves to the folder the root's path leads to whenever the one it holds is
// not this account's: the disk was away at the start, or has come back. An
// owed marker is written first; while there is no room for it, the root is
// ours but the disk is full.
engine::exec::RootCheck following_personal_root_check(const layout::RootMarker& account,
                                                      HiddenDirFs& view, OwedMarker owed = {});
// A space's or a share's folder, inside the synchronised folder: that folder
// is this account's, and the folder's own marker `marker_name` holds its id.
engine::exec::RootCheck perimeter_root_check(std::string root, layout::RootMarker account,
                                             std::string_view marker_name, std::string id);
// The website-backup folder, inside the synchronised folder: that folder is
// this account's, and the backup folder's marker names the account too.
engine::exec::RootCheck plesk_root_check(std::string root, layout::RootMarker account);

}  // namespace corvessa::service::fleet
