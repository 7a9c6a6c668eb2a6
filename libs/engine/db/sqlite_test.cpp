/*
 * Exercises prepared statements against a real SQLite database file, one fresh folder and
 * connection per test. The fixture opens the connection and offers two helpers, one that only
 * prepares a statement and one that also steps it onto its first row. The tests then check which
 * storage classes the getters accept, that bound values come back unchanged, and that misuse such
 * as a wrong parameter count or a missing row gives a specific error kind. The last ones cover
 * SQLite's own error codes and running a statement again.
 */
#include "engine/db/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/db/test_dir.h"

namespace corvessa::engine::db {
namespace {

using namespace std::string_literals;

class StatementTest : public ::testing::Test {
 protected:
  // The streamed error() is evaluated only when the expectation fails; it may not be called on a
  // result that holds a value.
  Statement select(const std::string& sql) {
    auto statement = connection_.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << statement.error().message;
    return std::move(*statement);
  }

  // Nothing is bound here, so the SQL must have no parameters. The statement comes back still on
  // its first row, ready for the getters.
  Statement row_of(const std::string& sql) {
    Statement statement = select(sql);
    auto row = statement.expect_row();
    EXPECT_TRUE(row.has_value()) << row.error().message;
    return statement;
  }

  // Declared before the connection because members are destroyed in reverse order: the database is
  // closed first and its folder removed after.
  TestDir dir_;
  Connection connection_ = std::move(
      *Connection::open((dir_ / "t.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
};

TEST_F(StatementTest, GettersRefuseAnotherStorageClass) {
  struct Case {
    const char* sql;
    bool int64_reads, text_reads, optional_int64_reads, optional_text_reads;
  };
  // '7' and x'37' are values SQLite itself would convert on reading (0x37 is the character 7), so
  // they show that the getters go by storage class and not by whether a conversion exists. NULL
  // passes only through the optional getters.
  const Case cases[] = {
      {"SELECT 7", true, false, true, false},    {"SELECT 1.5", false, false, false, false},
      {"SELECT '7'", false, true, false, true},  {"SELECT x'37'", false, false, false, false},
      {"SELECT NULL", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Statement row = row_of(c.sql);
    EXPECT_EQ(row.column_int64(0).has_value(), c.int64_reads);
    EXPECT_EQ(row.column_text(0).has_value(), c.text_reads);
    EXPECT_EQ(row.column_optional_int64(0).has_value(), c.optional_int64_reads);
    EXPECT_EQ(row.column_optional_text(0).has_value(), c.optional_text_reads);
    // Guarded because error() may be called only on a failed read.
    if (!c.int64_reads) {
      EXPECT_EQ(row.column_int64(0).error().kind, DbErrorKind::kColumnType);
    }
  }
}

TEST_F(StatementTest, TextStoredInAnIntegerColumnFailsTheRead) {
  ASSERT_TRUE(connection_
                  .exec("CREATE TABLE t (n INTEGER NOT NULL);"
                        "INSERT INTO t VALUES ('12'), ('abc');")
                  .has_value());
  // The order by rowid makes '12' the first row and 'abc' the second.
  Statement rows = select("SELECT n FROM t ORDER BY rowid");
  ASSERT_TRUE(*rows.step());
  EXPECT_EQ(*rows.column_int64(0), 12);  // converted on insert by the column's affinity
  ASSERT_TRUE(*rows.step());
  // 'abc' has no integer form, so the INTEGER column keeps it as TEXT and the getter must refuse
  // it.
  auto read = rows.column_int64(0);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "colonna 0 (n): atteso INTEGER, trovato TEXT");
}

TEST_F(StatementTest, ValuesComeBackAsBound) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Statement statement = select("SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7");
  // The s suffix keeps all three characters of "a\0b"; a plain literal would end at the NUL. The
  // default string_view has a null data pointer, which sqlite3_bind_text would turn into NULL, so
  // it checks that empty text stays text.
  ASSERT_TRUE(statement
                  .bind(kMax, true, "a\0b"s, std::string_view(), std::optional<std::string>(),
                        std::optional<int>(5), std::nullopt)
                  .has_value());
  ASSERT_TRUE(statement.expect_row().has_value());
  // All 64 bits of kMax are set, which reads as -1 when signed; the cast on the next line recovers
  // the original.
  EXPECT_EQ(*statement.column_int64(0), -1);
  EXPECT_EQ(static_cast<std::uint64_t>(*statement.column_int64(0)), kMax);
  EXPECT_EQ(*statement.column_int64(1), 1);
  EXPECT_EQ(*statement.column_text(2), "a\0b"s);
  EXPECT_EQ(*statement.column_text(3), "");  // empty text, not NULL
  EXPECT_EQ(*statement.column_optional_text(4), std::nullopt);
  EXPECT_EQ(*statement.column_optional_int64(5), 5);
  EXPECT_EQ(*statement.column_optional_int64(6), std::nullopt);
}

TEST_F(StatementTest, ParametersMustAllBeBound) {
  Statement statement = select("SELECT ?1, ?2");
  EXPECT_EQ(statement.step().error().kind, DbErrorKind::kParameterCount);
  EXPECT_EQ(statement.bind(1).error().kind, DbErrorKind::kParameterCount);
  // The refused bind must leave the statement unbound. SQLite would otherwise run it with the
  // unset parameter as NULL.
  EXPECT_EQ(statement.step().error().kind, DbErrorKind::kParameterCount);
  EXPECT_EQ(statement.bind(1, 2, 3).error().kind, DbErrorKind::kParameterCount);
  ASSERT_TRUE(statement.bind(1, 2).has_value());
  EXPECT_TRUE(statement.expect_row().has_value());
}

TEST_F(StatementTest, ReadsNeedACurrentRowAndAColumn) {
  Statement statement = select("SELECT 1 WHERE 0");
  // No row is current before the first step, nor after a run that found none, and both reads fail
  // alike.
  EXPECT_EQ(statement.column_int64(0).error().kind, DbErrorKind::kColumnType);
  EXPECT_EQ(statement.expect_row().error().kind, DbErrorKind::kNoRow);
  EXPECT_EQ(statement.column_int64(0).error().kind, DbErrorKind::kColumnType);

  Statement row = row_of("SELECT 1");
  // The select list has one column, so 0 is its only valid position.
  EXPECT_EQ(row.column_int64(1).error().kind, DbErrorKind::kColumnType);
  EXPECT_EQ(row.column_int64(-1).error().kind, DbErrorKind::kColumnType);
}

TEST_F(StatementTest, SqliteFailuresCarryTheirCodes) {
  ASSERT_TRUE(connection_
                  .exec("CREATE TABLE t (k TEXT PRIMARY KEY);"
                        "INSERT INTO t VALUES ('a');")
                  .has_value());
  Statement insert = select("INSERT INTO t VALUES (?1)");
  ASSERT_TRUE(insert.bind("a").has_value());
  auto run = insert.run();
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind, DbErrorKind::kSqlite);
  // The primary code is the low byte of the extended one: 1555 is 6 * 256 + 19, where 19 is
  // SQLITE_CONSTRAINT. The message says UNIQUE even for a primary key.
  EXPECT_EQ(run.error().code, SQLITE_CONSTRAINT);
  EXPECT_EQ(run.error().extended_code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(run.error().message, "UNIQUE constraint failed: t.k");

  // Fails while the SQL is compiled, before any step, because the table does not exist.
  auto bad = connection_.prepare("SELECT nothing FROM nowhere");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, SQLITE_ERROR);
}

TEST_F(StatementTest, RunStartsOverWithTheSameBindings) {
  ASSERT_TRUE(connection_.exec("CREATE TABLE t (n INTEGER);").has_value());
  Statement insert = select("INSERT INTO t VALUES (?1)");
  ASSERT_TRUE(insert.bind(4).has_value());
  ASSERT_TRUE(insert.run().has_value());
  // Resetting a statement keeps its bindings, so the second run inserts 4 again: two rows with a
  // sum of 8.
  ASSERT_TRUE(insert.run().has_value());
  Statement count = row_of("SELECT count(*), sum(n) FROM t");
  EXPECT_EQ(*count.column_int64(0), 2);
  EXPECT_EQ(*count.column_int64(1), 8);
}

}  // namespace
}  // namespace corvessa::engine::db
