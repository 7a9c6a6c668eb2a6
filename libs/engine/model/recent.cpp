/*
 * Appends risky changes to the recent table and reads them all back, with the category stored by
 * name.
 */
#include "engine/model/recent.h"

#include <string_view>

#include "base/json/enum.h"
#include "engine/model/row_reader.h"

namespace corvessa::engine::model {

namespace {

constexpr std::string_view kInsertSql = "INSERT INTO recent(at_ms,category) VALUES(?1,?2)";
constexpr std::string_view kRecentLoadSql = "SELECT at_ms,category FROM recent";

}  // namespace

// Adds a row on each call; equal changes are not merged.
std::expected<void, db::DbError> recent_insert(db::Db& db, std::uint64_t at_ms,
                                               MassCategory category) {
  return db.execute(kInsertSql, at_ms, base::json::enum_name(category));
}

std::expected<std::vector<RecentChange>, db::DbError> recent_load(db::Db& db) {
  return load_rows(db, kRecentLoadSql, [](RowReader& r) {
    // Read into a local first, because the arguments of the constructor call below have no fixed
    // order of evaluation.
    std::uint64_t at_ms = r.uint64(0);
    return RecentChange(at_ms, mass_category_parse(r.text(1)));
  });
}

}  // namespace corvessa::engine::model
