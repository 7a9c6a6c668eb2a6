/*
 * Checks the state database from outside and inside: what an open leaves in fresh, old,
 * half-migrated and newer files, and how transactions, keys, cached statements, threads and
 * readers behave. The file tests prepare a database through a raw connection or an earlier open,
 * run Db::open, then look at the result through a raw connection that does no migration. One table
 * of expected column declarations serves them as the measure, so migrated and fresh files are held
 * to the same schema. The remaining tests mostly share a fixture with an open database in its own
 * directory.
 */
#include "engine/db/db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/db/meta.h"
#include "engine/db/test_dir.h"
#include "engine/db/test_result.h"

namespace corvessa::engine::db {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The schema as every database must have it, column by column.
const std::map<std::string, std::vector<std::string>>& expected_schema() {
  // Allocated once and never freed, so no destructor runs at exit. The map sorts by table name,
  // which expect_full_schema relies on when it compares against a sorted query.
  static const auto* schema = new std::map<std::string, std::vector<std::string>>{
      {"meta", {"key TEXT PRIMARY KEY", "value TEXT NOT NULL"}},
      {"remote",
       {"node_id TEXT PRIMARY KEY", "parent_id TEXT", "name TEXT NOT NULL", "kind TEXT NOT NULL",
        "size INTEGER NOT NULL", "sha256 TEXT", "revision TEXT NOT NULL", "status TEXT NOT NULL",
        "read_only TEXT", "downloadable INTEGER NOT NULL", "shared INTEGER NOT NULL DEFAULT 0",
        "web_url TEXT"}},
      {"base",
       {"node_id TEXT PRIMARY KEY", "parent_id TEXT NOT NULL", "name TEXT NOT NULL",
        "local_name TEXT NOT NULL", "kind TEXT NOT NULL", "revision TEXT NOT NULL", "sha256 TEXT",
        "status TEXT NOT NULL", "read_only INTEGER NOT NULL", "file_id INTEGER",
        "size INTEGER NOT NULL", "mtime_ns INTEGER NOT NULL"}},
      {"ops",
       {"id INTEGER PRIMARY KEY AUTOINCREMENT", "key TEXT NOT NULL", "payload TEXT NOT NULL"}},
      {"intents",
       {"id INTEGER PRIMARY KEY AUTOINCREMENT", "aside TEXT NOT NULL", "original TEXT NOT NULL",
        "expected TEXT"}},
      {"held", {"path TEXT PRIMARY KEY", "sha256 TEXT", "reason TEXT NOT NULL"}},
      {"mass",
       {"id TEXT PRIMARY KEY", "category TEXT NOT NULL", "state TEXT NOT NULL",
        "items TEXT NOT NULL", "sample TEXT NOT NULL", "shared TEXT NOT NULL DEFAULT '[]'"}},
      {"placements", {"node_id TEXT PRIMARY KEY", "file_id INTEGER NOT NULL"}},
      {"recent",
       {"id INTEGER PRIMARY KEY AUTOINCREMENT", "at_ms INTEGER NOT NULL",
        "category TEXT NOT NULL"}},
      {"content", {"node_id TEXT PRIMARY KEY", "entropy INTEGER NOT NULL"}},
  };
  return *schema;
}

// The texts of the first column of every row.
std::vector<std::string> texts(Statement statement) {
  // Takes the statement by value, so it is released as soon as the rows have been read.
  std::vector<std::string> out;
  while (value(statement.step())) out.push_back(value(statement.column_text(0)));
  return out;
}

std::vector<std::string> table_names(Connection& connection) {
  // AUTOINCREMENT makes SQLite create sqlite_sequence by itself; the name filter keeps such
  // internal tables out of the comparison.
  return texts(value(connection.prepare(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
      "ORDER BY name")));
}

// Each column of `table` written back as it would be declared.
std::vector<std::string> declarations(Connection& connection, const std::string& table) {
  auto create = value(connection.prepare("SELECT sql FROM sqlite_master WHERE name=?1"));
  ok(create.bind(table));
  ok(create.expect_row());
  bool autoincrement = value(create.column_text(0)).find("AUTOINCREMENT") != std::string::npos;

  // The word notnull is an SQL operator and needs quotes to be read as a column name. Ordering by
  // cid gives the columns in table order, so a column in the wrong place fails the comparison too.
  auto info = value(connection.prepare(
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid"));
  ok(info.bind(table));
  std::vector<std::string> out;
  while (value(info.step())) {
    // The parts are joined in the order used by expected_schema. For remote.shared that is name
    // and type, then NOT NULL, then DEFAULT 0, giving "shared INTEGER NOT NULL DEFAULT 0".
    std::string text = value(info.column_text(0)) + " " + value(info.column_text(1));
    if (value(info.column_int64(4)) != 0) {
      text += " PRIMARY KEY";
      // The flag was found for the table as a whole, but it can only belong to the primary key, so
      // it is added nowhere else.
      if (autoincrement) text += " AUTOINCREMENT";
    }
    if (value(info.column_int64(2)) != 0) text += " NOT NULL";
    // The default comes back as SQL text, so the one of mass.shared keeps its quotes: '[]'.
    if (auto dflt = value(info.column_optional_text(3))) text += " DEFAULT " + *dflt;
    out.push_back(text);
  }
  return out;
}

// Bypasses Db, so looking at a file neither migrates it nor checks its version. Used as a
// temporary, the connection closes at the end of the statement, before Db::open gets the file.
Connection raw(const std::filesystem::path& path) {
  return value(Connection::open(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
}

std::vector<std::string> meta_keys(Connection& connection) {
  return texts(value(connection.prepare("SELECT key FROM meta ORDER BY key")));
}

void expect_full_schema(Connection& connection) {
  std::vector<std::string> names;
  for (const auto& [table, columns] : expected_schema()) {
    names.push_back(table);
    EXPECT_THAT(declarations(connection, table), ElementsAreArray(columns)) << table;
  }
  // Compares the full list of names, so a table left over from a migration fails as surely as a
  // missing one.
  EXPECT_THAT(table_names(connection), ElementsAreArray(names));
  // IF NOT EXISTS would accept an index of the same name with other contents, so both its column
  // and its table are checked.
  EXPECT_THAT(
      texts(value(connection.prepare("SELECT name FROM pragma_index_info('remote_parent')"))),
      ElementsAre("parent_id"));
  EXPECT_THAT(
      texts(value(connection.prepare(
          "SELECT tbl_name FROM sqlite_master WHERE type='index' AND name='remote_parent'"))),
      ElementsAre("remote"));
}

// The tables of a file written before remote.shared, mass.shared and
// remote.web_url existed, with a row in each and a cursor.
constexpr std::string_view kOldestSchema = R"(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE remote (node_id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL,
  kind TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT, revision TEXT NOT NULL,
  status TEXT NOT NULL, read_only TEXT, downloadable INTEGER NOT NULL);
CREATE TABLE mass (id TEXT PRIMARY KEY, category TEXT NOT NULL, state TEXT NOT NULL,
  items TEXT NOT NULL, sample TEXT NOT NULL);
INSERT INTO meta VALUES ('schema_version', '1'), ('cursor', 'c-41'), ('root_id', 'r-1');
INSERT INTO remote VALUES ('n-1', 'r-1', 'a.txt', 'file', 3, NULL, 'v1', 'available', NULL, 1);
INSERT INTO mass VALUES ('m-1', 'delete_upload', 'pending', '["a.txt"]', '["a.txt"]');
)";

TEST(DbOpen, FreshFileHasTheWholeSchemaAndOnlyTheVersion) {
  TestDir dir;
  auto path = dir / "stato.db";
  {
    auto db = value(Db::open(path));
    EXPECT_EQ(value(db.meta_get(kMetaSchemaVersion)), "1");
  }
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  auto connection = raw(path);
  expect_full_schema(connection);
  // A cursor or any other key in a fresh file would show up here.
  EXPECT_THAT(meta_keys(connection), ElementsAre("schema_version"));
}

TEST(DbOpen, AppliesTheConnectionSettings) {
  TestDir dir;
  auto db = value(Db::open(dir / "stato.db"));
  // Asks through the tested connection itself: synchronous, foreign_keys and busy_timeout belong
  // to a connection, and a raw one would report its own values. The lambda returns the statement,
  // which lives just long enough for its column to be read.
  auto pragma = [&](const std::string& name) {
    auto query = value(db.prepare("PRAGMA " + name));
    ok(query.expect_row());
    return query;
  };
  EXPECT_EQ(value(pragma("journal_mode").column_text(0)), "wal");
  EXPECT_EQ(value(pragma("synchronous").column_int64(0)), 2);  // FULL
  EXPECT_EQ(value(pragma("foreign_keys").column_int64(0)), 0);
  EXPECT_EQ(value(pragma("busy_timeout").column_int64(0)), 5000);
}

TEST(DbOpen, OldFileGetsItsColumnsAndLosesItsCursor) {
  TestDir dir;
  auto path = dir / "stato.db";
  ok(raw(path).exec(kOldestSchema));

  // The opened database is a temporary, so it is closed again before the raw connection reads the
  // file.
  ASSERT_TRUE(Db::open(path).has_value());

  auto connection = raw(path);
  expect_full_schema(connection);
  // Adding remote.shared took the cursor 'c-41' with it, while root_id stays: the migration
  // deletes one key and does not clear the table.
  EXPECT_THAT(meta_keys(connection), ElementsAre("root_id", "schema_version"));
  auto remote = value(connection.prepare("SELECT shared, web_url FROM remote"));
  ok(remote.expect_row());
  // The existing row takes the declared default of 0 here, and NULL for web_url, which has none.
  EXPECT_EQ(value(remote.column_int64(0)), 0);
  EXPECT_EQ(value(remote.column_optional_text(1)), std::nullopt);
  EXPECT_THAT(texts(value(connection.prepare("SELECT shared FROM mass"))), ElementsAre("[]"));
}

TEST(DbOpen, MigrationStoppedMidwayKeepsNoStaleCursor) {
  struct Case {
    std::string_view name;
    // Makes one step of the migration fail, and then lets it pass again.
    std::string_view break_sql;
    std::string_view repair_sql;
  };
  // The two cases stop on either side of the first commit. A view named mass passes CREATE TABLE
  // IF NOT EXISTS but cannot gain a column, so the open fails after remote.shared is in and the
  // cursor is gone. The trigger makes the cursor's deletion fail, so the transaction takes the new
  // column back and the cursor stays.
  const Case cases[] = {
      {"the next column fails",
       "ALTER TABLE mass RENAME TO old_mass; CREATE VIEW mass AS SELECT * FROM old_mass;",
       "DROP VIEW mass; ALTER TABLE old_mass RENAME TO mass;"},
      {"deleting the cursor fails",
       "CREATE TRIGGER keep BEFORE DELETE ON meta BEGIN SELECT RAISE(ABORT, 'fermo'); END;",
       "DROP TRIGGER keep;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    auto path = dir / "stato.db";
    ok(raw(path).exec(kOldestSchema));
    // Runs on a file that already has the old tables, since both cases alter or guard one of them.
    ok(raw(path).exec(c.break_sql));

    ASSERT_FALSE(Db::open(path).has_value());
    {
      // The column and the cursor never stand together, whatever was done.
      auto connection = raw(path);
      auto shared = value(connection.prepare(
          "SELECT count(*) FROM pragma_table_info('remote') WHERE name='shared'"));
      ok(shared.expect_row());
      const std::vector<std::string> keys = meta_keys(connection);
      const bool has_cursor = std::find(keys.begin(), keys.end(), "cursor") != keys.end();
      // Old column set with a cursor, or new column without one, are both sound states. Both
      // together would let a sync go on from the cursor while the shared values are still bare
      // defaults.
      EXPECT_FALSE(value(shared.column_int64(0)) != 0 && has_cursor);
    }
    // Puts the old names back, so that old_mass is not counted as an extra table further down.
    ok(raw(path).exec(c.repair_sql));
    // The second open has to finish from either state: in the first case the remote column is
    // found and skipped, in the second it is added again and the cursor goes with it.
    ASSERT_TRUE(Db::open(path).has_value());

    auto connection = raw(path);
    expect_full_schema(connection);
    EXPECT_THAT(meta_keys(connection), ElementsAre("root_id", "schema_version"));
  }
}

TEST(DbOpen, FileWithRemoteSharedKeepsItsCursor) {
  TestDir dir;
  auto path = dir / "stato.db";
  // This file has remote.shared but lacks remote.web_url and the mass table, so the open still has
  // work to do while the step that deletes the cursor is not reached.
  ok(raw(path).exec(R"(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE remote (node_id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL,
  kind TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT, revision TEXT NOT NULL,
  status TEXT NOT NULL, read_only TEXT, downloadable INTEGER NOT NULL,
  shared INTEGER NOT NULL DEFAULT 0);
INSERT INTO meta VALUES ('schema_version', '1'), ('cursor', 'c-41');
)"));

  ASSERT_TRUE(Db::open(path).has_value());

  auto connection = raw(path);
  expect_full_schema(connection);
  // The cursor survives because add_column returned false for remote.shared; adding web_url does
  // not touch it.
  EXPECT_THAT(meta_keys(connection), ElementsAre("cursor", "schema_version"));
}

TEST(DbOpen, SecondOpenChangesNothing) {
  TestDir dir;
  auto path = dir / "stato.db";
  ok(raw(path).exec(kOldestSchema));
  {
    auto db = value(Db::open(path));
    // Stored after the migration, as a later listing would do. A second open that deleted the
    // cursor again would force a new full listing each time.
    ok(db.meta_set(kMetaCursor, "c-42"));
  }
  ASSERT_TRUE(Db::open(path).has_value());

  auto connection = raw(path);
  expect_full_schema(connection);
  auto cursor = value(connection.prepare("SELECT value FROM meta WHERE key='cursor'"));
  ok(cursor.expect_row());
  EXPECT_EQ(value(cursor.column_text(0)), "c-42");
}

TEST(DbOpen, RefusesAnyStoredVersionButOne) {
  // The comparison is on exact text, so "01" and "1 " are refused although they read as the number
  // one. The empty string shows that a stored but empty version is not taken for a missing one and
  // overwritten.
  for (const std::string stored : {"2", "01", "", " 1", "1 "}) {
    SCOPED_TRACE("stored \"" + stored + "\"");
    TestDir dir;
    auto path = dir / "stato.db";
    // Opens normally first, then replaces the version; the temporary database closes at the end of
    // the statement.
    ok(value(Db::open(path)).meta_set(kMetaSchemaVersion, stored));

    auto reopened = Db::open(path);
    ASSERT_FALSE(reopened.has_value());
    EXPECT_EQ(reopened.error().kind, DbErrorKind::kUnsupportedSchemaVersion);
    EXPECT_EQ(reopened.error().message, "versione dello schema non supportata: " + stored);
  }
}

TEST(DbOpen, NewerFileIsMigratedBeforeItsVersionIsRefused) {
  TestDir dir;
  auto path = dir / "stato.db";
  {
    auto connection = raw(path);
    ok(connection.exec(kOldestSchema));
    // Only the version changes, so the file has the oldest columns under a newer number and the
    // open has something to migrate before it refuses.
    ok(connection.exec("UPDATE meta SET value='2' WHERE key='schema_version'"));
  }

  auto opened = Db::open(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message, "versione dello schema non supportata: 2");

  auto connection = raw(path);
  // The open failed, yet its schema work stays in the file, because each step was committed before
  // the version was read.
  expect_full_schema(connection);
  EXPECT_THAT(meta_keys(connection), ElementsAre("root_id", "schema_version"));
}

TEST(DbOpen, FailureOfTheFileComesBackFromSqlite) {
  TestDir dir;
  // SQLite creates a missing file but not a missing directory, so this fails inside the first call
  // of Db::open.
  auto opened = Db::open(dir / "missing" / "stato.db");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, DbErrorKind::kSqlite);
  EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN);
  EXPECT_FALSE(opened.error().message.empty());
}

TEST(DbAddColumn, AddsOnceOnly) {
  TestDir dir;
  auto db = value(Db::open(dir / "stato.db"));
  EXPECT_TRUE(value(db.add_column("held", "extra", "TEXT")));
  EXPECT_FALSE(value(db.add_column("held", "extra", "TEXT")));
  // A fresh file has this column from kSchema, which shows that the probe also sees columns that
  // add_column did not add.
  EXPECT_FALSE(value(db.add_column("remote", "shared", "INTEGER NOT NULL DEFAULT 0")));
}

class DbTest : public ::testing::Test {
 protected:
  // Declared before db_ because db_ opens a file inside it. Members are destroyed in reverse, so
  // the database closes before the directory object goes.
  TestDir dir_;
  Db db_ = value(Db::open(dir_ / "stato.db"));
};

TEST_F(DbTest, MetaTellsAbsentFromEmpty) {
  EXPECT_EQ(value(db_.meta_get("k")), std::nullopt);
  // An empty value is still a row, so the next read gives an empty string where the one before
  // gave nullopt.
  ok(db_.meta_set("k", ""));
  EXPECT_EQ(value(db_.meta_get("k")), "");
  // Setting an existing key replaces its value instead of failing on the primary key.
  ok(db_.meta_set("k", "v"));
  EXPECT_EQ(value(db_.meta_get("k")), "v");
  ok(db_.meta_del("k"));
  EXPECT_EQ(value(db_.meta_get("k")), std::nullopt);
  ok(db_.meta_set("k", "v"));
  ok(db_.meta_delete("k"));
  EXPECT_EQ(value(db_.meta_get("k")), std::nullopt);
  // Deleting a key that has no row succeeds, for both spellings of the delete.
  ok(db_.meta_del("never"));
  ok(db_.meta_delete("never"));
}

TEST_F(DbTest, TxCommitsTheBodysWrites) {
  auto result = db_.tx([](Db& db) -> std::expected<int, DbError> {
    if (auto done = db.meta_set("a", "1"); !done) return std::unexpected(done.error());
    if (auto done = db.meta_set("b", "2"); !done) return std::unexpected(done.error());
    return 7;
  });
  // The body's own value comes back through tx once the commit has succeeded.
  EXPECT_EQ(value(result), 7);
  EXPECT_EQ(value(db_.meta_get("a")), "1");
  EXPECT_EQ(value(db_.meta_get("b")), "2");
}

TEST_F(DbTest, TxRollsBackWhenTheBodyFails) {
  // Made up by the test, so nothing in SQLite has failed and the rollback can only come from the
  // body's error.
  const DbError failure{DbErrorKind::kSqlite, SQLITE_FULL, SQLITE_FULL, "database or disk is full"};
  auto result = db_.tx([&](Db& db) -> std::expected<void, DbError> {
    ok(db.meta_set("a", "1"));
    ok(db.meta_set("b", "2"));
    return std::unexpected(failure);
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), failure);
  EXPECT_EQ(value(db_.meta_get("a")), std::nullopt);
  EXPECT_EQ(value(db_.meta_get("b")), std::nullopt);
}

// A caller's own error type, made from a DbError when the database fails.
struct StepFailure {
  // tx requires that the body's error type can be built from a DbError, because a failed begin or
  // commit has to be reported through it.
  explicit StepFailure(DbError error) : db(std::move(error)) {}
  explicit StepFailure(std::string why) : reason(std::move(why)) {}
  std::optional<DbError> db;
  std::string reason;
};

TEST_F(DbTest, TxReturnsTheCallersOwnErrorUnchanged) {
  auto result = db_.tx([](Db& db) -> std::expected<void, StepFailure> {
    if (auto done = db.meta_set("a", "1"); !done) return std::unexpected(StepFailure(done.error()));
    // The write before this succeeded, so the missing key checked below proves a rollback and not
    // a write that never happened.
    return std::unexpected(StepFailure(std::string("planner")));
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().reason, "planner");
  EXPECT_EQ(value(db_.meta_get("a")), std::nullopt);
}

TEST_F(DbTest, TxRefusesToNest) {
  bool inner_ran = false;
  auto outer = db_.tx([&](Db& db) -> std::expected<void, DbError> {
    // Written before the inner attempt, to show further down that the refusal did not roll back
    // the outer transaction.
    ok(db.meta_set("outer", "1"));
    auto inner = db.tx([&](Db& same) -> std::expected<void, DbError> {
      inner_ran = true;
      return same.meta_set("inner", "1");
    });
    // The error is compared whole, message included, because Db makes it itself and no SQLite code
    // stands behind it.
    EXPECT_EQ(inner,
              std::unexpected(DbError{DbErrorKind::kNestedTransaction, 0, 0,
                                      "transazione già aperta: le transazioni non si annidano"}));
    // Ignoring the inner refusal is allowed: the outer body returns a value, so its own write is
    // committed.
    return {};
  });
  ok(outer);
  EXPECT_FALSE(inner_ran);
  EXPECT_EQ(value(db_.meta_get("outer")), "1");
  EXPECT_EQ(value(db_.meta_get("inner")), std::nullopt);
}

TEST_F(DbTest, TxRollsBackWhenTheCommitFails) {
  // A deferred foreign key is checked only at commit.
  ok(db_.execute("PRAGMA foreign_keys=ON"));
  ok(db_.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
  ok(db_.execute(
      "CREATE TABLE child (parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));

  auto result = db_.tx([](Db& db) -> std::expected<void, DbError> {
    if (auto done = db.meta_set("a", "1"); !done) return done;
    // No parent row 99 exists, but the deferred check lets the insert through. The body succeeds,
    // and the error first appears at the commit.
    return db.execute("INSERT INTO child VALUES (?1)", 99);
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, DbErrorKind::kSqlite);
  EXPECT_EQ(result.error().code, SQLITE_CONSTRAINT);
  EXPECT_EQ(result.error().extended_code, SQLITE_CONSTRAINT_FOREIGNKEY);

  // The body's first write is gone as well, so the failed commit was followed by a real rollback.
  EXPECT_EQ(value(db_.meta_get("a")), std::nullopt);
  // Nothing stayed open: the next transaction begins and commits.
  ok(db_.tx([](Db& db) { return db.meta_set("b", "2"); }));
  EXPECT_EQ(value(db_.meta_get("b")), "2");
}

TEST_F(DbTest, NewKeysAreDistinctVersion4Uuids) {
  // The 4 opening the third group is the version. The fourth group starts with 8, 9, a or b
  // because new_key forces the top two bits of that byte to 10, giving 0x80 to 0xBF.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto key = value(db_.new_key());
    ASSERT_TRUE(std::regex_match(key, form)) << key;
    seen.insert(key);
  }
  // A set drops duplicates, so a repeated key would leave fewer than 1000 entries.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(DbTest, CachedStatementsServeNestedUse) {
  ok(db_.meta_set("a", "1"));
  // The meta table holds 'a' and 'schema_version' here. The first condition matches 'a', and the
  // parameter decides whether a second row follows.
  constexpr std::string_view kKeys =
      "SELECT key FROM meta WHERE key < 'b' OR key = ?1 ORDER BY key";
  {
    auto outer = value(db_.prepare_cached(kKeys));
    ok(outer.bind("schema_version"));
    ASSERT_TRUE(value(outer.step()));
    EXPECT_EQ(value(outer.column_text(0)), "a");
    {
      // Same text while the outer statement is halfway through its rows. If both shared one
      // prepared statement, this bind and its steps would disturb the outer position.
      auto inner = value(db_.prepare_cached(kKeys));
      ok(inner.bind("zzz"));
      // Bound to a key that does not exist, the inner query sees 'a' alone; the move hands the
      // statement to texts, which releases it on return.
      EXPECT_THAT(texts(std::move(inner)), ElementsAre("a"));
    }
    // The outer statement carries on from its own row with its own binding.
    ASSERT_TRUE(value(outer.step()));
    EXPECT_EQ(value(outer.column_text(0)), "schema_version");
    EXPECT_FALSE(value(outer.step()));
  }
  // Given back reset, with its bindings cleared.
  auto again = value(db_.prepare_cached(kKeys));
  // A binding left over from an earlier use would let this step run with a stale key; instead the
  // missing parameter is reported.
  EXPECT_EQ(again.step().error().kind, DbErrorKind::kParameterCount);
}

TEST_F(DbTest, ExecuteChecksTheParameterCount) {
  // Too few and too many values are both refused, before the DELETE runs.
  EXPECT_EQ(db_.execute("DELETE FROM meta WHERE key=?1").error().kind,
            DbErrorKind::kParameterCount);
  EXPECT_EQ(db_.execute("DELETE FROM meta WHERE key=?1", "a", "b").error().kind,
            DbErrorKind::kParameterCount);
  EXPECT_EQ(value(db_.meta_get(kMetaSchemaVersion)), "1");
}

TEST_F(DbTest, CanBeHandedToAnotherThread) {
  std::thread worker([&] {
    // Ownership is taken from inside the new thread, because the call makes its caller the owner.
    db_.move_to_current_thread();
    ok(db_.meta_set("k", "v"));
    EXPECT_EQ(value(db_.meta_get("k")), "v");
  });
  // Joining first ensures the worker is done with the connection before this thread claims it
  // back.
  worker.join();
  db_.move_to_current_thread();
  EXPECT_EQ(value(db_.meta_get("k")), "v");
}

// A reader sees what the owner committed, nothing of the transaction it has
// open, and writes nothing.
TEST_F(DbTest, AReaderSeesOnlyWhatIsCommitted) {
  ok(db_.meta_set("a", "1"));
  // Opened after the owner has created the file, since a reader can neither create it nor add
  // tables.
  Db reader = value(Db::open_reader(dir_ / "stato.db"));
  EXPECT_EQ(value(reader.meta_get("a")), "1");
  ok(db_.tx([&](Db& tx) -> std::expected<void, DbError> {
    ok(tx.meta_set("a", "2"));
    EXPECT_TRUE(tx.in_transaction());
    // The owner has already written "2" but not committed it, so the reader still gets the old
    // value, and without waiting on the writer.
    EXPECT_EQ(value(reader.meta_get("a")), "1");
    return {};
  }));
  EXPECT_FALSE(db_.in_transaction());
  // Each meta_get is a read of its own, so the next one after the commit picks up the new value.
  EXPECT_EQ(value(reader.meta_get("a")), "2");
  // The connection was opened read-only, so SQLite itself refuses the write.
  EXPECT_FALSE(reader.meta_set("a", "3").has_value());
  EXPECT_EQ(value(db_.meta_get("a")), "2");
}

TEST(DbOpenReader, MakesNoFile) {
  TestDir dir;
  EXPECT_FALSE(Db::open_reader(dir / "stato.db").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "stato.db"));
}

#ifndef NDEBUG
TEST(DbDeathTest, RefusesUseOffItsThread) {
  // In this style the child runs the test binary again from the start instead of continuing from a
  // fork, which suits a test that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In memory: the dying child leaves no files behind.
  auto db = value(Db::open(":memory:"));
  // The database belongs to the main thread, and the new thread uses it without
  // move_to_current_thread. The test is built only without NDEBUG, and the text must appear in
  // what the dying child prints.
  EXPECT_DEATH(std::thread([&] { (void)db.meta_get("k"); }).join(), "owning thread");
}
#endif

}  // namespace
}  // namespace corvessa::engine::db
