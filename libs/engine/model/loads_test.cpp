// What every load shares: a value of the wrong storage class, or NULL where
// the schema forbids it, fails the whole load and gives no rows.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "engine/db/sqlite.h"
#include "engine/model/base_row.h"
#include "engine/model/held.h"
#include "engine/model/mass.h"
#include "engine/model/placements.h"
#include "engine/model/recent.h"
#include "engine/model/remote_row.h"
#include "engine/model/test_db.h"

namespace corvessa::engine::model {
namespace {

// Whether the load failed, and on what.
using Load = std::function<std::expected<void, db::DbError>(db::Db&)>;

// Fits loaders with different row types into one table of cases. The rows of a successful load are
// dropped; only success or the DbError comes out, which is all the cases compare.
template <typename Loader>
Load discard(Loader loader) {
  // The loader is captured by copy, so the returned Load stays usable after discard returns.
  return [loader](db::Db& db) -> std::expected<void, db::DbError> {
    auto loaded = loader(db);
    // The error is wrapped anew because the loader's expected holds a different value type from
    // the void one returned here.
    if (!loaded) return std::unexpected(loaded.error());
    return {};
  };
}

// One bad table content and the loader that must refuse it; the name only labels a failure.
struct Case {
  std::string name;
  // A sound row first, then the bad one: nothing of the table may come back.
  std::string rows;
  Load load;
};

using LoadFailureTest = StateDbTest;

// The bad values go in as plain SQL, past the typed writers. SQLite lets them stay because column
// affinity converts only what it can: 'grande' stays text in an INTEGER column, 1.5 stays real
// where 1.0 would become the integer 1, and a blob is never converted.
TEST_F(LoadFailureTest, WrongStorageClassFailsTheWholeLoad) {
  // A number put in a column of TEXT affinity is stored as text and would load without error, so
  // the text columns are tested with blobs.
  const Case cases[] = {
      {"remote size as text",
       "INSERT INTO remote VALUES('a',NULL,'x','file',1,NULL,'v','available',NULL,1,0,NULL);"
       "INSERT INTO remote VALUES('b',NULL,'x','file','grande',NULL,'v','available',NULL,1,0,"
       "NULL)",
       discard(remote_load)},
      {"remote name as blob",
       "INSERT INTO remote VALUES('a',NULL,'x','file',1,NULL,'v','available',NULL,1,0,NULL);"
       "INSERT INTO remote VALUES('b',NULL,X'00','file',1,NULL,'v','available',NULL,1,0,NULL)",
       discard(remote_load)},
      {"remote downloadable as real",
       "INSERT INTO remote VALUES('b',NULL,'x','file',1,NULL,'v','available',NULL,1.5,0,NULL)",
       discard(remote_load)},
      {"remote read_only as integer-looking blob",
       "INSERT INTO remote VALUES('b',NULL,'x','file',1,NULL,'v','available',X'31',1,0,NULL)",
       discard(remote_load)},
      {"base mtime_ns as text",
       "INSERT INTO base VALUES('a','r','x','x','file','v',NULL,'available',0,NULL,0,0);"
       "INSERT INTO base VALUES('b','r','x','x','file','v',NULL,'available',0,NULL,0,'ieri')",
       discard(base_load)},
      {"base file_id as real",
       "INSERT INTO base VALUES('b','r','x','x','file','v',NULL,'available',0,2.5,0,0)",
       discard(base_load)},
      {"base read_only as text",
       "INSERT INTO base VALUES('b','r','x','x','file','v',NULL,'available','si',NULL,0,0)",
       discard(base_load)},
      {"held reason as blob", "INSERT INTO held VALUES('a',NULL,X'6e6f')", discard(held_load)},
      {"placement file_id as text",
       "INSERT INTO placements VALUES('a',1); INSERT INTO placements VALUES('b','uno')",
       discard(placement_load)},
      {"recent at_ms as text", "INSERT INTO recent(at_ms,category) VALUES('ora','delete_upload')",
       discard(recent_load)},
      {"mass items as blob",
       "INSERT INTO mass VALUES('m','delete_upload','pending',X'5b5d','[]','[]')",
       discard(mass_load)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps its rows apart: several cases insert node 'b' into the
    // same table and would collide on its key in a shared file.
    db::TestDir dir;
    // Db::open comes first because the second connection lacks SQLITE_OPEN_CREATE and needs the
    // file and its tables to exist.
    auto db = value(db::Db::open(dir / "stato.db"));
    auto connection =
        value(db::Connection::open((dir / "stato.db").c_str(), SQLITE_OPEN_READWRITE));
    ok(connection.exec(c.rows));

    auto loaded = c.load(db);
    // ASSERT, since error() may not be called on a load that succeeded.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, db::DbErrorKind::kColumnType);
  }
}

// A file whose tables were made without the NOT NULL constraints.
constexpr std::string_view kLooseTables = R"(
CREATE TABLE remote (node_id TEXT PRIMARY KEY, parent_id TEXT, name TEXT, kind TEXT,
  size INTEGER, sha256 TEXT, revision TEXT, status TEXT, read_only TEXT, downloadable INTEGER,
  shared INTEGER, web_url TEXT);
CREATE TABLE base (node_id TEXT PRIMARY KEY, parent_id TEXT, name TEXT, local_name TEXT,
  kind TEXT, revision TEXT, sha256 TEXT, status TEXT, read_only INTEGER, file_id INTEGER,
  size INTEGER, mtime_ns INTEGER);
INSERT INTO remote VALUES('a',NULL,'x','file',1,NULL,'v','available',NULL,1,0,NULL);
INSERT INTO remote VALUES('b',NULL,'x',NULL,1,NULL,'v','available',NULL,1,0,NULL);
INSERT INTO base VALUES('a',NULL,'x','x','file','v',NULL,'available',0,NULL,0,0);
)";

// The file is built by hand before Db::open, so that it can hold NULLs in required columns. Both
// loads must report the same kColumnType as for a wrong storage class.
TEST(LoadNullTest, NullWhereTheSchemaForbidsItFailsTheLoad) {
  db::TestDir dir;
  auto path = dir / "stato.db";
  // This connection is a temporary and ends with the statement, before Db::open uses the file.
  ok(value(db::Connection::open(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
         .exec(kLooseTables));
  auto db = value(db::Db::open(path));

  // Row 'a' is sound although its parent_id, sha256, read_only and web_url are NULL; the load
  // fails on row 'b', whose kind is NULL.
  auto remote = remote_load(db);
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error().kind, db::DbErrorKind::kColumnType);
  // The one base row equals the sound base row of the cases above except for parent_id, so the
  // NULL there is what fails: unlike in remote, that column must hold a value.
  auto base = base_load(db);
  ASSERT_FALSE(base.has_value());
  EXPECT_EQ(base.error().kind, db::DbErrorKind::kColumnType);
}

// A table without rows is a success with an empty container, not an error, so a caller can tell an
// empty database from a failed load.
TEST_F(LoadFailureTest, EmptyTablesLoadEmpty) {
  EXPECT_TRUE(value(remote_load(db_)).empty());
  EXPECT_TRUE(value(base_load(db_)).empty());
  EXPECT_TRUE(value(held_load(db_)).empty());
  EXPECT_TRUE(value(placement_load(db_)).empty());
  EXPECT_TRUE(value(recent_load(db_)).empty());
  EXPECT_TRUE(value(mass_load(db_)).empty());
}

}  // namespace
}  // namespace corvessa::engine::model
