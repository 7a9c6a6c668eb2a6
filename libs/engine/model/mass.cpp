/*
 * Stores mass-change records in the mass table and reads them back. Enums travel as their
 * EnumTraits names and the three lists as JSON text. On the way back mass_load passes these
 * columns through the matching parsers, so an unknown text becomes a fallback value while a wrong
 * storage class fails the load. The column order of the SQL must agree with the order in which
 * values are bound and read.
 */
#include "engine/model/mass.h"

#include <utility>

#include "engine/model/columns.h"
#include "engine/model/row_reader.h"

namespace corvessa::engine::model {

namespace {

using base::json::enum_name;

// The category is left out of the update on purpose: a record keeps the
// kind of change it was opened for.
constexpr std::string_view kMassUpsertSql =
    "INSERT INTO mass(id,category,state,items,sample,shared) VALUES(?1,?2,?3,?4,?5,?6)\n"
    "  ON CONFLICT(id) DO UPDATE SET state=excluded.state, items=excluded.items,\n"
    "    sample=excluded.sample, shared=excluded.shared";
constexpr std::string_view kMassDeleteSql = "DELETE FROM mass WHERE id=?1";
// The upsert's DO UPDATE keeps the rowid, so an updated record holds its place; one deleted and
// stored again gets a new rowid.
constexpr std::string_view kMassLoadSql =
    "SELECT id,category,state,items,sample,shared FROM mass ORDER BY rowid";

}  // namespace

MassCategory mass_category_parse(std::string_view text) {
  return base::json::enum_from_name<MassCategory>(text).value_or(MassCategory::kDeleteUpload);
}

// enum_from_name finds no match for "Approved", so it reads as pending and not as consent.
MassState mass_state_parse(std::string_view text) {
  return base::json::enum_from_name<MassState>(text).value_or(MassState::kPending);
}

std::expected<void, db::DbError> mass_upsert(db::Db& db, const MassRecord& record) {
  return db.execute(kMassUpsertSql, record.id, enum_name(record.category), enum_name(record.state),
                    text_list_write(record.items), text_list_write(record.sample),
                    text_list_write(record.shared));
}

// An id with no row deletes nothing and still succeeds.
std::expected<void, db::DbError> mass_delete(db::Db& db, std::string_view id) {
  return db.execute(kMassDeleteSql, id);
}

std::expected<std::vector<MassRecord>, db::DbError> mass_load(db::Db& db) {
  return load_rows(db, kMassLoadSql, [](RowReader& r) {
    return MassRecord{
        .id = r.text(0),
        .category = mass_category_parse(r.text(1)),
        .state = mass_state_parse(r.text(2)),
        .items = text_list_parse(r.text(3)),
        .sample = text_list_parse(r.text(4)),
        .shared = text_list_parse(r.text(5)),
    };
  });
}

}  // namespace corvessa::engine::model
