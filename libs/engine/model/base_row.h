#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "protocol/content_hash.h"
#include "protocol/entry.h"
#include "protocol/ids.h"

namespace corvessa::engine::model {

// The last synchronised state of one node, what the server and the local
// disk had when both last agreed: a row of the base table, its fields in the
// order of the table's columns.
struct BaseRow {
  protocol::NodeId node_id;
  protocol::NodeId parent_id;
  // The name on the server.
  std::string name;
  // The name of the item on the local disk.
  std::string local_name;
  protocol::NodeKind kind = protocol::NodeKind::kFile;
  protocol::Revision revision;
  // Absent for folders.
  std::optional<protocol::ContentHash> sha256;
  protocol::AvailabilityStatus status = protocol::AvailabilityStatus::kAvailable;
  bool read_only = false;
  // The local file identity (the FsMeta file id) of the item.
  std::optional<std::uint64_t> file_id;
  std::uint64_t size = 0;
  // The local modification time in nanoseconds since the Unix epoch.
  std::int64_t mtime_ns = 0;

  friend bool operator==(const BaseRow&, const BaseRow&) = default;
};

using BaseMap = std::map<protocol::NodeId, BaseRow>;

// Inserts the row or replaces every other column of the node's row.
std::expected<void, db::DbError> base_upsert(db::Db& db, const BaseRow& row);

// Deletes the node's base row and then, only when that succeeded, its
// content entropy row. Not a transaction of its own.
std::expected<void, db::DbError> base_delete(db::Db& db, const protocol::NodeId& node_id);

// Every row of the base table by node id.
std::expected<BaseMap, db::DbError> base_load(db::Db& db);

}  // namespace corvessa::engine::model
