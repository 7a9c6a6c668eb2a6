/*
 * Moves nodes of the server tree between protocol entries, RemoteRow and the remote table.
 * RemoteRow::from copies an entry into a row, remote_upsert writes a row under its node id, and
 * remote_load reads the table into a map, decoding the stored texts on the way. Both SQL texts
 * list the twelve columns in the same order, which the bound values and the column numbers in
 * remote_load must follow.
 */
#include "engine/model/remote_row.h"

#include <string_view>
#include <utility>

#include "base/json/json.h"
#include "engine/model/columns.h"
#include "engine/model/row_reader.h"

namespace corvessa::engine::model {

namespace {

using base::json::enum_name;

// Each column but the key is taken from excluded, the row that could not be inserted, so an absent
// optional overwrites an old value with NULL.
constexpr std::string_view kRemoteUpsertSql =
    "INSERT INTO remote(node_id,parent_id,name,kind,size,sha256,revision,status,\n"
    "    read_only,downloadable,shared,web_url)\n"
    "  VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)\n"
    "  ON CONFLICT(node_id) DO UPDATE SET parent_id=excluded.parent_id, name=excluded.name,\n"
    "    kind=excluded.kind, size=excluded.size, sha256=excluded.sha256,\n"
    "    revision=excluded.revision, status=excluded.status, read_only=excluded.read_only,\n"
    "    downloadable=excluded.downloadable, shared=excluded.shared, web_url=excluded.web_url";

// Needs no ORDER BY, as the map sorts by node id.
constexpr std::string_view kRemoteLoadSql =
    "SELECT node_id,parent_id,name,kind,size,sha256,revision,status,read_only,\n"
    "    downloadable,shared,web_url FROM remote";

}  // namespace

RemoteRow RemoteRow::from(const protocol::Entry& entry) {
  return RemoteRow{
      .node_id = entry.id,
      .parent_id = entry.parent_id,
      .name = entry.name,
      .kind = entry.kind,
      .size = entry.size,
      .sha256 = entry.sha256,
      .revision = entry.revision,
      .status = entry.status,
      .read_only = entry.read_only,
      .downloadable = entry.downloadable,
      .shared = entry.shared_with_others,
      .web_url = entry.web_url,
  };
}

std::expected<void, db::DbError> remote_upsert(db::Db& db, const RemoteRow& row) {
  // An optional left empty is bound as NULL. The three locals turn typed fields into texts and
  // live until execute returns.
  std::optional<std::string_view> parent_id;
  if (row.parent_id) parent_id = row.parent_id->text();
  std::optional<std::string> sha256;
  if (row.sha256) sha256 = row.sha256->text();
  std::optional<std::string_view> read_only;
  if (row.read_only) read_only = enum_name(*row.read_only);
  return db.execute(kRemoteUpsertSql, row.node_id.text(), parent_id, row.name, enum_name(row.kind),
                    row.size, sha256, row.revision.text(), enum_name(row.status), read_only,
                    row.downloadable, row.shared, row.web_url);
}

std::expected<RemoteMap, db::DbError> remote_load(db::Db& db) {
  return load_map(db, kRemoteLoadSql, [](RowReader& r) {
    RemoteRow row{
        .node_id = protocol::NodeId(r.text(0)),
        .parent_id = r.optional_text(1).transform(
            [](std::string id) { return protocol::NodeId(std::move(id)); }),
        .name = r.text(2),
        .kind = kind_parse(r.text(3)),
        .size = r.uint64(4),
        .sha256 = r.optional_text(5).transform(
            [](std::string hash) { return protocol::ContentHash(std::move(hash)); }),
        .revision = protocol::Revision(r.text(6)),
        .status = status_parse(r.text(7)),
        .read_only = read_only_parse(r.optional_text(8)),
        .downloadable = r.boolean(9),
        .shared = r.boolean(10),
        .web_url = r.optional_text(11),
    };
    // The key is copied because the row keeps its own node_id, and the copy must be made before
    // row is moved from.
    auto id = row.node_id;
    return std::pair(std::move(id), std::move(row));
  });
}

}  // namespace corvessa::engine::model
