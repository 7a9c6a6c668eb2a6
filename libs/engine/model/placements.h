#pragma once

#include <cstdint>
#include <expected>
#include <map>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "protocol/ids.h"

namespace corvessa::engine::model {

// The node of each file that a download placed on disk, by the file's local
// identity (the FsMeta file id).
using PlacementMap = std::map<std::uint64_t, protocol::NodeId>;

// Every placement. Of placements with the same file id the one inserted
// last stays.
std::expected<PlacementMap, db::DbError> placement_load(db::Db& db);

}  // namespace corvessa::engine::model
