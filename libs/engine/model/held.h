#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "protocol/content_hash.h"

namespace corvessa::engine::model {

// What is known of a path the engine keeps out of synchronisation. The path
// itself, the item's RelPath written with "/", is the row's key.
struct Held {
  // The item's content hash when it was held.
  std::optional<protocol::ContentHash> sha256;
  // Why it is held: "invalid_name", "read_only", "mass_rejected", ...
  std::string reason;

  friend bool operator==(const Held&, const Held&) = default;
};

// Held values by path text.
using HeldMap = std::map<std::string, Held>;

// Inserts the path or replaces its hash and reason.
std::expected<void, db::DbError> held_set(db::Db& db, std::string_view path,
                                          const std::optional<protocol::ContentHash>& sha256,
                                          std::string_view reason);

std::expected<void, db::DbError> held_delete(db::Db& db, std::string_view path);

std::expected<HeldMap, db::DbError> held_load(db::Db& db);

}  // namespace corvessa::engine::model
