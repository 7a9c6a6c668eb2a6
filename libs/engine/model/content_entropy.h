#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "protocol/ids.h"

namespace corvessa::engine::model {

// Stores the entropy last measured for a file, in thousandths of a bit per
// byte, replacing an earlier value.
std::expected<void, db::DbError> content_entropy_set(db::Db& db, const protocol::NodeId& node_id,
                                                     std::uint32_t entropy);

// The stored entropy brought into 0..8000; absent when none is stored.
std::expected<std::optional<std::uint32_t>, db::DbError> content_entropy(
    db::Db& db, const protocol::NodeId& node_id);

}  // namespace corvessa::engine::model
