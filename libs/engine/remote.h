#pragma once

// Keeps the remote table of a perimeter's state database in step with the
// server's tree: the change feed is followed from the stored cursor, and the
// whole tree is listed again when there is no cursor or it has expired. The
// mirror and the meta key "cursor" always change together in one
// transaction, so that after any failure they still match.

#include <cstdint>
#include <expected>
#include <variant>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "protocol/error.h"
#include "protocol/ids.h"
#include "protocol/sync_api.h"

namespace corvessa::engine::remote {

// The failing server call's error, or the state database's.
using RefreshError = std::variant<protocol::ClientError, db::DbError>;

struct RefreshOutcome {
  // Change items received over every change page of the call, upserts
  // without an entry included.
  std::uint64_t changes = 0;
  // The mirror was replaced by a full listing of the tree.
  bool full = false;

  friend bool operator==(const RefreshOutcome&, const RefreshOutcome&) = default;
};

// The change feed is read in pages of this many changes, one transaction each.
inline constexpr std::uint32_t kChangesPageLimit = 500;

// A server that keeps expiring the cursor it has just handed out would have
// the tree listed forever; one call lists it at most this many times.
inline constexpr int kMaxFullListings = 3;

// Brings the mirror up to date. Pages applied before a failure stay applied
// with their cursor.
std::expected<RefreshOutcome, RefreshError> refresh(db::Db& db, protocol::SyncApi& api);

// Follows the change feed from the stored cursor, never listing the tree:
// false when there is no cursor or the server has expired it, so that only
// a full listing would bring the mirror up to date.
std::expected<bool, RefreshError> catch_up(db::Db& db, protocol::SyncApi& api);

// Lists every page of the tree, replacing the whole mirror and the cursor in
// one transaction; gives the stored cursor. On failure nothing has changed.
std::expected<protocol::Cursor, RefreshError> full_snapshot(db::Db& db, protocol::SyncApi& api);

}  // namespace corvessa::engine::remote
