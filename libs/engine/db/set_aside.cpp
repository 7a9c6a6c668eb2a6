/*
 * Probes a database file through a short-lived read-only connection and renames it out of the way
 * when SQLite finds it damaged. Errors from the probe are sorted by their SQLite code, so a file
 * that is merely locked or cannot be opened stays where it is. The main file moves first, and the
 * companions then follow under the same stem, so the set still belongs together by name.
 */
#include "engine/db/set_aside.h"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "engine/db/sqlite.h"

namespace corvessa::engine::db {

namespace {

// Compares primary codes, which also covers the finer ones: extended code 779 arrives here as 11,
// SQLITE_CORRUPT.
bool is_damage(const DbError& error) {
  return error.kind == DbErrorKind::kSqlite &&
         (error.code == SQLITE_CORRUPT || error.code == SQLITE_NOTADB);
}

// Reads the schema through a read-only connection of its own, closed on return.
bool is_damaged(const std::filesystem::path& path) {
  auto connection = Connection::open(path.c_str(), SQLITE_OPEN_READONLY);
  if (!connection) return is_damage(connection.error());
  // SQLite opens files lazily, so the header and schema are first read by this query.
  auto query = connection->prepare("SELECT count(*) FROM sqlite_master");
  if (!query) return is_damage(query.error());
  auto row = query->expect_row();
  return !row && is_damage(row.error());
}

std::string unsigned_decimal(std::uint64_t value) {
  std::array<char, 24> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), end);
}

}  // namespace

std::optional<std::filesystem::path> set_aside_if_damaged(const std::filesystem::path& path,
                                                          std::uint64_t now_ms) {
  // With an error code passed in, a failed lookup gives false instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  if (!is_damaged(path)) return std::nullopt;

  std::filesystem::path file_name = path.filename();
  if (file_name.empty()) return std::nullopt;
  std::string stem = base::utf8::to_valid(file_name.native()) + ".corrotto-" + unsigned_decimal(now_ms);
  std::filesystem::path directory = path.parent_path();

  std::filesystem::path moved = directory / stem;
  std::filesystem::rename(path, moved, ec);
  if (ec) return std::nullopt;

  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path companion = path;
    companion += suffix;
    if (std::filesystem::exists(companion, ec)) {
      std::filesystem::rename(companion, directory / (stem + suffix), ec);
    }
  }
  return moved;
}

}  // namespace corvessa::engine::db
