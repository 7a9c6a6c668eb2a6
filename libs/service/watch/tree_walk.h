#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service/watch/watch_error.h"
#include "service/watch/watch_table.h"

namespace corvessa::service::watch {

// What every folder watch listens for. Not reads: a change of the access
// time alone comes from the kernel as an access, so it is never taken for a
// modification.
std::uint32_t folder_mask();

// How the walk treats `path` itself: a root the user chose may be reached
// through a link; an entry found in a watched folder is watched only as the
// real folder it is, since a link there leads out of the tree.
enum class Start { kRoot, kEntry };

// Watches the folder at `path` and every real folder below it, and records
// them in `table`. Links below `path` are entries of their folder, never
// followed: what they lead to is not synchronised. A folder already in the
// table is neither watched again nor entered. `on_entry`, when given, hears
// of every entry found below `path`.
//
// Folders below `path` that vanish or cannot be read are skipped. Gives the
// error that stopped the walk: the watch limit (nothing more can be watched)
// or a failure on `path` itself (including `path` not being a folder).
std::optional<WatchError> watch_tree(int inotify_fd, const std::string& path, Start start,
                                     WatchTable& table,
                                     const std::function<void(const std::string&)>& on_entry);

}  // namespace corvessa::service::watch
