/*
 * Opens the state database, brings its tables up to date and offers keyed text values, random keys
 * and the steps of a transaction on top of one SQLite connection. Opening runs in a fixed order:
 * connection settings, a look for existing tables, the schema, the missing columns, and the
 * version check at the end. Each step hands a failure straight back, and the connection closes as
 * the local object goes away. Writes to meta and the transaction commands go through the statement
 * cache, while schema probes and changes use statements of their own.
 */
#include "engine/db/db.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>

#include "engine/db/meta.h"

namespace corvessa::engine::db {

namespace {

// NOMUTEX drops SQLite's own lock on the connection, so two threads must never use it at the same
// time. The flags add up to 0x8000 + 0x40 + 0x4 + 0x2 = 0x8046, which the assertion pins.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
// Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
constexpr int kReaderFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr int kBusyTimeoutMs = 5000;

// WAL mode is stored in the file and lets readers work beside a writer. The other two settings
// belong to the connection and have to be set again at each open.
constexpr std::string_view kPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF;";

// A count gives one row even when nothing matches, so the caller can insist on a row and read 0 or
// 1 from it.
constexpr std::string_view kRemoteExists =
    "SELECT count(*) > 0 FROM sqlite_master WHERE type='table' AND name='remote'";

// Runs at each open, and IF NOT EXISTS leaves a table that is already there as it stands. A column
// added here therefore reaches old files only through a matching add_column call in Db::open.
// ALTER TABLE appends, so a new column belongs at the end of its table if old and fresh files are
// to have the same order.
constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS remote (
  node_id TEXT PRIMARY KEY,
  parent_id TEXT,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  sha256 TEXT,
  revision TEXT NOT NULL,
  status TEXT NOT NULL,
  read_only TEXT,
  downloadable INTEGER NOT NULL,
  shared INTEGER NOT NULL DEFAULT 0,
  web_url TEXT
);
CREATE INDEX IF NOT EXISTS remote_parent ON remote(parent_id);
CREATE TABLE IF NOT EXISTS base (
  node_id TEXT PRIMARY KEY,
  parent_id TEXT NOT NULL,
  name TEXT NOT NULL,
  local_name TEXT NOT NULL,
  kind TEXT NOT NULL,
  revision TEXT NOT NULL,
  sha256 TEXT,
  status TEXT NOT NULL,
  read_only INTEGER NOT NULL,
  file_id INTEGER,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ops (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key TEXT NOT NULL,
  payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS intents (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  aside TEXT NOT NULL,
  original TEXT NOT NULL,
  expected TEXT
);
CREATE TABLE IF NOT EXISTS held (
  path TEXT PRIMARY KEY,
  sha256 TEXT,
  reason TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS mass (
  id TEXT PRIMARY KEY,
  category TEXT NOT NULL,
  state TEXT NOT NULL,
  items TEXT NOT NULL,
  sample TEXT NOT NULL,
  shared TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS placements (
  node_id TEXT PRIMARY KEY,
  file_id INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS recent (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at_ms INTEGER NOT NULL,
  category TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS content (
  node_id TEXT PRIMARY KEY,
  entropy INTEGER NOT NULL
);
)";

constexpr std::string_view kNewKey = "SELECT lower(hex(randomblob(16)))";

// Upper-case digits give -1 as well; the query in kNewKey lowers its output to match.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 16 bytes from 32 lower-case hexadecimal digits.
std::optional<std::array<std::uint8_t, 16>> parse_hex16(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = hex_value(hex[2 * i]);
    int low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The shift binds tighter than the bitwise or: "4f" gives 4 << 4 | 15, which is 79.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

std::string format_uuid(const std::array<std::uint8_t, 16>& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go in before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits: 32
    // digits and 4 hyphens fill the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

Db::Db(Connection connection) : connection_(std::move(connection)) {}

std::expected<Db, DbError> Db::open(const std::filesystem::path& path) {
  auto connection = Connection::open(path.c_str(), kOpenFlags);
  if (!connection) return std::unexpected(std::move(connection.error()));
  // Set before the first statement, so that a lock held by another connection is waited for, up to
  // five seconds, instead of failing at once.
  if (auto set = connection->set_busy_timeout(kBusyTimeoutMs); !set) {
    return std::unexpected(std::move(set.error()));
  }
  Db db(std::move(*connection));

  if (auto done = db.connection_.exec(kPragmas); !done) {
    return std::unexpected(std::move(done.error()));
  }

  // Has to be read before kSchema runs, because afterwards the remote table exists in old and
  // fresh files alike.
  bool had_schema = false;
  {
    // The inner scope ends this statement before the schema is touched.
    auto query = db.prepare(kRemoteExists);
    if (!query) return std::unexpected(std::move(query.error()));
    if (auto row = query->expect_row(); !row) return std::unexpected(std::move(row.error()));
    auto exists = query->column_int64(0);
    if (!exists) return std::unexpected(std::move(exists.error()));
    had_schema = *exists != 0;
  }

  if (auto done = db.connection_.exec(kSchema); !done) {
    return std::unexpected(std::move(done.error()));
  }

  // A fresh file got these columns from the schema itself.
  if (had_schema) {
    // Every remote row now reads shared 0; only a full listing fills it in.
    // The cursor goes in the same transaction as the column: once the column
    // is there, no later open would delete it.
    auto remote_shared = db.tx([](Db& tx) -> std::expected<void, DbError> {
      auto added = tx.add_column("remote", "shared", "INTEGER NOT NULL DEFAULT 0");
      if (!added) return std::unexpected(std::move(added.error()));
      // Only the open that adds the column drops the cursor. A later open finds the column there,
      // gets false and keeps the cursor stored since.
      if (*added) return tx.meta_delete(kMetaCursor);
      return {};
    });
    if (!remote_shared) return std::unexpected(std::move(remote_shared.error()));
    // An old file without a mass table has just received one from kSchema, column included, and
    // then this adds nothing.
    if (auto added = db.add_column("mass", "shared", "TEXT NOT NULL DEFAULT '[]'"); !added) {
      return std::unexpected(std::move(added.error()));
    }
    if (auto added = db.add_column("remote", "web_url", "TEXT"); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }

  // Last, so that a file of a newer schema still gets what this one lacks.
  auto version = db.meta_get(kMetaSchemaVersion);
  if (!version) return std::unexpected(std::move(version.error()));
  // No row means a fresh file, or an old one that never recorded a version; both are stamped with
  // the current one. An empty value counts as a stored version and is refused below.
  if (!*version) {
    if (auto done = db.meta_set(kMetaSchemaVersion, kSchemaVersion); !done) {
      return std::unexpected(std::move(done.error()));
    }
  } else if (**version != kSchemaVersion) {
    return std::unexpected(DbError{DbErrorKind::kUnsupportedSchemaVersion, 0, 0,
                                   "versione dello schema non supportata: " + **version});
  }
  return db;
}

std::expected<Db, DbError> Db::open_reader(const std::filesystem::path& path) {
  // Journal mode needs no setting here, since the file already carries it from Db::open.
  auto connection = Connection::open(path.c_str(), kReaderFlags);
  if (!connection) return std::unexpected(std::move(connection.error()));
  if (auto set = connection->set_busy_timeout(kBusyTimeoutMs); !set) {
    return std::unexpected(std::move(set.error()));
  }
  return Db(std::move(*connection));
}

std::expected<bool, DbError> Db::add_column(std::string_view table, std::string_view column,
                                            std::string_view declaration) {
  {
    // The column name can be bound because here it is a plain value to compare. In the ALTER below
    // it is an identifier, which SQLite does not accept as a parameter.
    std::string probe = "SELECT count(*) > 0 FROM pragma_table_info('";
    probe += table;
    probe += "') WHERE name=?1";
    auto query = prepare(probe);
    if (!query) return std::unexpected(std::move(query.error()));
    if (auto bound = query->bind(column); !bound) {
      return std::unexpected(std::move(bound.error()));
    }
    if (auto row = query->expect_row(); !row) return std::unexpected(std::move(row.error()));
    auto present = query->column_int64(0);
    if (!present) return std::unexpected(std::move(present.error()));
    if (*present != 0) return false;
  }  // the probe is finalized before the table changes

  std::string alter = "ALTER TABLE ";
  alter += table;
  alter += " ADD COLUMN ";
  alter += column;
  alter += ' ';
  alter += declaration;
  auto statement = prepare(alter);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto done = statement->run(); !done) return std::unexpected(std::move(done.error()));
  return true;
}

std::expected<std::string, DbError> Db::new_key() {
  auto query = prepare_cached(kNewKey);
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto row = query->expect_row(); !row) return std::unexpected(std::move(row.error()));
  auto hex = query->column_text(0);
  if (!hex) return std::unexpected(std::move(hex.error()));
  auto bytes = parse_hex16(*hex);
  if (!bytes) {
    return std::unexpected(
        DbError{DbErrorKind::kColumnType, 0, 0, "byte casuali non validi: " + *hex});
  }
  (*bytes)[6] = static_cast<std::uint8_t>(((*bytes)[6] & 0x0F) | 0x40);
  (*bytes)[8] = static_cast<std::uint8_t>(((*bytes)[8] & 0x3F) | 0x80);
  // The two masks above fix the version and variant bits and leave the other 122 random. A byte 6
  // of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
  return format_uuid(*bytes);
}

// Two layers of result: the outer one is a database failure, the inner one says whether the key
// has a row.
std::expected<std::optional<std::string>, DbError> Db::meta_get(std::string_view key) {
  auto query = prepare_cached(kMetaGetSql);
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto bound = query->bind(key); !bound) return std::unexpected(std::move(bound.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::nullopt;
  return query->column_text(0);
}

std::expected<void, DbError> Db::meta_set(std::string_view key, std::string_view value) {
  return execute(kMetaSetSql, key, value);
}

std::expected<void, DbError> Db::meta_del(std::string_view key) {
  return execute(kMetaDelSql, key);
}

std::expected<void, DbError> Db::meta_delete(std::string_view key) {
  return execute(kMetaDeleteSql, key);
}

std::expected<Statement, DbError> Db::prepare(std::string_view sql) {
  return connection_.prepare(sql);
}

std::expected<Statement, DbError> Db::prepare_cached(std::string_view sql) {
  return connection_.prepare_cached(sql);
}

void Db::move_to_current_thread() { connection_.move_to_current_thread(); }

std::expected<void, DbError> Db::begin() {
  // Checked here so that nesting gets an error kind of its own and tx returns before it sets up
  // its rollback guard, leaving the outer transaction untouched.
  if (connection_.in_transaction()) {
    return std::unexpected(DbError{DbErrorKind::kNestedTransaction, 0, 0,
                                   "transazione già aperta: le transazioni non si annidano"});
  }
  // A deferred BEGIN takes no lock; SQLite takes one at the first read or write, so a busy
  // database shows up inside the body or at the commit.
  return execute("BEGIN DEFERRED");
}

std::expected<void, DbError> Db::commit() {
  auto committed = execute("COMMIT");
  // A refused COMMIT, for instance over a deferred foreign key, leaves the transaction open, and
  // the next begin would be turned away as nested. By now tx has disarmed its guard, so the
  // rollback has to happen here.
  if (!committed) rollback();
  return committed;
}

void Db::rollback() {
  // Fails only when SQLite has already rolled back by itself.
  (void)execute("ROLLBACK");
}

}  // namespace corvessa::engine::db
