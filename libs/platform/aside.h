#pragma once

#include <expected>
#include <string>

#include "platform/at_path.h"
#include "platform/beneath.h"
#include "platform/fs_error.h"
#include "platform/relpath.h"
#include "platform/rename.h"

namespace corvessa::platform {

// Moves an item into an area (the local-copies folder), keeping its folders
// relative to the root and never replacing what the area already holds: a
// taken name becomes "name (2).ext", "name (3).ext", ... The area path itself
// may lead through links; below it no link is followed. Clears the read-only
// bits of the moved files and gives the new absolute path as text.
std::expected<std::string, FsError> move_into(
    const std::string& area, const RelPath& item, const AtPath& from,
    const RenamePrimitives& primitives = RenamePrimitives::system(),
    const ResolvePrimitives& resolve = ResolvePrimitives::system());

// Gives every regular file below the item (or the item itself) its owner
// write bit; folders, links and special files keep their bits, and no link is
// followed. Failures are ignored.
void clear_readonly_tree(int dir, const std::string& name);

}  // namespace corvessa::platform
