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

// One node of the server tree as last seen: a row of the remote table, its
// fields in the order of the table's columns.
struct RemoteRow {
  protocol::NodeId node_id;
  // Absent for a node without a parent.
  std::optional<protocol::NodeId> parent_id;
  std::string name;
  protocol::NodeKind kind = protocol::NodeKind::kFile;
  std::uint64_t size = 0;
  // Absent for folders and when the server gives none.
  std::optional<protocol::ContentHash> sha256;
  protocol::Revision revision;
  protocol::AvailabilityStatus status = protocol::AvailabilityStatus::kAvailable;
  // Absent when the server accepts changes.
  std::optional<protocol::ReadOnlyReason> read_only;
  bool downloadable = false;
  // Shared with other users.
  bool shared = false;
  std::optional<std::string> web_url;

  // Every field of the entry but its path and modification time.
  static RemoteRow from(const protocol::Entry& entry);

  friend bool operator==(const RemoteRow&, const RemoteRow&) = default;
};

using RemoteMap = std::map<protocol::NodeId, RemoteRow>;

// Inserts the row or replaces every other column of the node's row.
std::expected<void, db::DbError> remote_upsert(db::Db& db, const RemoteRow& row);

// Every row of the remote table by node id.
std::expected<RemoteMap, db::DbError> remote_load(db::Db& db);

}  // namespace corvessa::engine::model
