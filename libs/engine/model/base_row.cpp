/*
 * Keeps the rows of the base table: a BaseRow is bound as twelve values on the way in and rebuilt
 * from twelve result columns on the way out. The upsert, the select and the reader share one
 * column order, so a new column has to take the same position in all of them. Ids, the revision
 * and the hash are stored as text and the two enumerations by name. Database errors go back to the
 * caller.
 */
#include "engine/model/base_row.h"

#include <string_view>
#include <utility>

#include "base/json/json.h"
#include "engine/model/columns.h"
#include "engine/model/row_reader.h"

namespace corvessa::engine::model {

namespace {

using base::json::enum_name;

constexpr std::string_view kUpsertSql =
    "INSERT INTO base(node_id,parent_id,name,local_name,kind,revision,sha256,status,\n"
    "    read_only,file_id,size,mtime_ns)\n"
    "  VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)\n"
    "  ON CONFLICT(node_id) DO UPDATE SET parent_id=excluded.parent_id, name=excluded.name,\n"
    "    local_name=excluded.local_name, kind=excluded.kind, revision=excluded.revision,\n"
    "    sha256=excluded.sha256, status=excluded.status, read_only=excluded.read_only,\n"
    "    file_id=excluded.file_id, size=excluded.size, mtime_ns=excluded.mtime_ns";

constexpr std::string_view kDeleteSql = "DELETE FROM base WHERE node_id=?1";
constexpr std::string_view kDeleteContentSql = "DELETE FROM content WHERE node_id=?1";

constexpr std::string_view kLoadSql =
    "SELECT node_id,parent_id,name,local_name,kind,revision,sha256,status,read_only,\n"
    "    file_id,size,mtime_ns FROM base";

}  // namespace

std::expected<void, db::DbError> base_upsert(db::Db& db, const BaseRow& row) {
  // Stays empty when the row has no hash, and the column then holds NULL rather than an empty
  // text.
  std::optional<std::string> sha256;
  if (row.sha256) sha256 = row.sha256->text();
  // SQLite integers are signed, so an unsigned file_id or size above the signed maximum is stored
  // as a negative number: 2^64-1 becomes -1, and the unsigned readers in base_load turn it back.
  return db.execute(kUpsertSql, row.node_id.text(), row.parent_id.text(), row.name, row.local_name,
                    enum_name(row.kind), row.revision.text(), sha256, enum_name(row.status),
                    row.read_only, row.file_id, row.size, row.mtime_ns);
}

std::expected<void, db::DbError> base_delete(db::Db& db, const protocol::NodeId& node_id) {
  // An error here returns before the content row is touched. If the second delete fails, the base
  // row is already gone, so a caller that needs both or neither opens the transaction itself.
  if (auto done = db.execute(kDeleteSql, node_id.text()); !done) return done;
  return db.execute(kDeleteContentSql, node_id.text());
}

std::expected<BaseMap, db::DbError> base_load(db::Db& db) {
  return load_map(db, kLoadSql, [](RowReader& r) {
    BaseRow row{
        .node_id = protocol::NodeId(r.text(0)),
        .parent_id = protocol::NodeId(r.text(1)),
        .name = r.text(2),
        .local_name = r.text(3),
        .kind = kind_parse(r.text(4)),
        .revision = protocol::Revision(r.text(5)),
        .sha256 = r.optional_text(6).transform(
            [](std::string hash) { return protocol::ContentHash(std::move(hash)); }),
        .status = status_parse(r.text(7)),
        .read_only = r.boolean(8),
        .file_id = r.optional_uint64(9),
        .size = r.uint64(10),
        .mtime_ns = r.int64(11),
    };
    // Copied, not moved out of the row, because the map key and the row's own node_id must both
    // hold the id.
    auto id = row.node_id;
    return std::pair(std::move(id), std::move(row));
  });
}

}  // namespace corvessa::engine::model
