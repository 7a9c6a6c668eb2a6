/*
 * Keeps the held table, one row per path, with an optional hash and a reason. Setting a path again
 * overwrites both values, and loading gathers all rows into a map keyed by path. The reason is
 * stored and returned as plain text, with no check against a list of known ones.
 */
#include "engine/model/held.h"

#include <utility>

#include "engine/model/row_reader.h"

namespace corvessa::engine::model {

namespace {

constexpr std::string_view kHeldSetSql =
    "INSERT INTO held(path,sha256,reason) VALUES(?1,?2,?3)\n"
    "  ON CONFLICT(path) DO UPDATE SET sha256=excluded.sha256, reason=excluded.reason";
constexpr std::string_view kHeldDeleteSql = "DELETE FROM held WHERE path=?1";
constexpr std::string_view kHeldLoadSql = "SELECT path,sha256,reason FROM held";

}  // namespace

std::expected<void, db::DbError> held_set(db::Db& db, std::string_view path,
                                          const std::optional<protocol::ContentHash>& sha256,
                                          std::string_view reason) {
  // With no hash given this binds NULL, and on an existing path that NULL replaces the earlier
  // hash rather than leaving it.
  std::optional<std::string> hash;
  if (sha256) hash = sha256->text();
  return db.execute(kHeldSetSql, path, hash, reason);
}

std::expected<void, db::DbError> held_delete(db::Db& db, std::string_view path) {
  return db.execute(kHeldDeleteSql, path);
}

std::expected<HeldMap, db::DbError> held_load(db::Db& db) {
  return load_map(db, kHeldLoadSql, [](RowReader& r) {
    // The indexes follow the column order of kHeldLoadSql, so the two change together.
    std::string path = r.text(0);
    Held held{
        .sha256 = r.optional_text(1).transform(
            [](std::string hash) { return protocol::ContentHash(std::move(hash)); }),
        .reason = r.text(2),
    };
    return std::pair(std::move(path), std::move(held));
  });
}

}  // namespace corvessa::engine::model
