/*
 * Stores one entropy number per node in the content table and reads it back. The setter writes the
 * number as given, and the limit is applied only on reading, so a value out of range already in
 * the table is also corrected.
 */
#include "engine/model/content_entropy.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace corvessa::engine::model {

namespace {

// Thousandths of a bit per byte.
constexpr std::int64_t kMaxEntropy = 8000;

constexpr std::string_view kSetSql =
    "INSERT INTO content(node_id,entropy) VALUES(?1,?2)\n"
    "  ON CONFLICT(node_id) DO UPDATE SET entropy=excluded.entropy";
constexpr std::string_view kGetSql = "SELECT entropy FROM content WHERE node_id=?1";

}  // namespace

std::expected<void, db::DbError> content_entropy_set(db::Db& db, const protocol::NodeId& node_id,
                                                     std::uint32_t entropy) {
  return db.execute(kSetSql, node_id.text(), entropy);
}

std::expected<std::optional<std::uint32_t>, db::DbError> content_entropy(
    db::Db& db, const protocol::NodeId& node_id) {
  auto query = db.prepare_cached(kGetSql);
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto bound = query->bind(node_id.text()); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // No row is a normal answer, not an error: the outer expected succeeds and holds an empty
  // optional, which differs from a stored 0.
  if (!*row) return std::nullopt;
  auto stored = query->column_int64(0);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Clamped while still 64 bits wide, because narrowing first would wrap: -5 would become
  // 4294967291 and end up as 8000 instead of 0.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*stored, 0, kMaxEntropy));
}

}  // namespace corvessa::engine::model
