#pragma once

#include <expected>
#include <string>

#include "platform/fs_error.h"
#include "platform/relpath.h"
#include "platform/rename.h"

namespace corvessa::platform {

// Moves an item into an area (the local-copies folder), keeping its folders
// relative to the root and never replacing what the area already holds: a
// taken name becomes "name (2).ext", "name (3).ext", ... Clears the read-only
// bits of the moved files and gives the new absolute path as text.
std::expected<std::string, FsError> move_into(
    const std::string& area, const RelPath& item, const std::string& item_abs,
    const RenamePrimitives& primitives = RenamePrimitives::system());

// Gives every regular file below the path (or the path itself) its owner
// write bit; folders, links and special files keep their bits. Failures are
// ignored.
void clear_readonly_tree(const std::string& path);

}  // namespace corvessa::platform
