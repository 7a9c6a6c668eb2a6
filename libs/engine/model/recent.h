#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "engine/model/mass.h"

namespace corvessa::engine::model {

// A risky change carried out: when, in milliseconds of the engine's
// monotonic clock, and of what kind.
using RecentChange = std::pair<std::uint64_t, MassCategory>;

std::expected<void, db::DbError> recent_insert(db::Db& db, std::uint64_t at_ms,
                                               MassCategory category);

// Every recent change, in no promised order.
std::expected<std::vector<RecentChange>, db::DbError> recent_load(db::Db& db);

}  // namespace corvessa::engine::model
