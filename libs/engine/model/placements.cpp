#include "engine/model/placements.h"

#include <string_view>
#include <utility>

#include "engine/model/row_reader.h"

namespace corvessa::engine::model {

namespace {

// In insertion order, so that which of two placements of one file id stays
// does not depend on the query plan.
constexpr std::string_view kPlacementLoadSql = "SELECT node_id,file_id FROM placements ORDER BY rowid";

}  // namespace

std::expected<PlacementMap, db::DbError> placement_load(db::Db& db) {
  return load_map(db, kPlacementLoadSql, [](RowReader& r) {
    protocol::NodeId node_id(r.text(0));
    return std::pair(r.uint64(1), std::move(node_id));
  });
}

}  // namespace corvessa::engine::model
