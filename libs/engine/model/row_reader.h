#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "engine/db/sqlite.h"

namespace corvessa::engine::model {

// Reads the columns of a statement's current row by their position in the
// select list. The first failure sticks: later reads give defaults, and
// `finish` turns the decoded row into that failure.
class RowReader {
 public:
  explicit RowReader(const db::Statement& statement) : statement_(statement) {}

  std::string text(int column) { return take(statement_.column_text(column)); }
  std::optional<std::string> optional_text(int column) {
    return take(statement_.column_optional_text(column));
  }
  std::int64_t int64(int column) { return take(statement_.column_int64(column)); }
  // Stored as the signed INTEGER with the same bits.
  std::uint64_t uint64(int column) { return static_cast<std::uint64_t>(int64(column)); }
  std::optional<std::uint64_t> optional_uint64(int column) {
    return take(statement_.column_optional_int64(column)).transform([](std::int64_t value) {
      return static_cast<std::uint64_t>(value);
    });
  }
  // Any non-zero integer is true.
  bool boolean(int column) { return int64(column) != 0; }

  template <typename T>
  std::expected<T, db::DbError> finish(T row) {
    if (error_) return std::unexpected(std::move(*error_));
    return row;
  }

 private:
  template <typename T>
  T take(std::expected<T, db::DbError> read) {
    if (error_) return T{};
    if (!read) {
      error_ = std::move(read.error());
      return T{};
    }
    return std::move(*read);
  }

  const db::Statement& statement_;
  std::optional<db::DbError> error_;
};

// Prepares `sql` and hands every row decoded with `decode(RowReader&)` to
// `add`, stopping at the first failure.
template <typename Decode, typename Add>
std::expected<void, db::DbError> for_each_row(db::Db& db, std::string_view sql, Decode decode,
                                              Add add) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  for (;;) {
    auto more = statement->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    RowReader reader(*statement);
    auto row = reader.finish(decode(reader));
    if (!row) return std::unexpected(std::move(row.error()));
    add(std::move(*row));
  }
}

// Every row decoded with `decode(RowReader&)`; a failed load gives no rows.
template <typename Decode>
auto load_rows(db::Db& db, std::string_view sql, Decode decode)
    -> std::expected<std::vector<decltype(decode(std::declval<RowReader&>()))>, db::DbError> {
  using Row = decltype(decode(std::declval<RowReader&>()));
  std::vector<Row> rows;
  auto done = for_each_row(db, sql, decode, [&](Row row) { rows.push_back(std::move(row)); });
  if (!done) return std::unexpected(std::move(done.error()));
  return rows;
}

// The (key, value) pairs that `decode(RowReader&)` gives as a map, filled as
// the rows are read: a whole table is never held twice. Of pairs with the
// same key the one read last stays; a failed load gives no map.
template <typename Decode>
auto load_map(db::Db& db, std::string_view sql, Decode decode)
    -> std::expected<std::map<typename decltype(decode(std::declval<RowReader&>()))::first_type,
                              typename decltype(decode(std::declval<RowReader&>()))::second_type>,
                     db::DbError> {
  using Pair = decltype(decode(std::declval<RowReader&>()));
  std::map<typename Pair::first_type, typename Pair::second_type> map;
  auto done = for_each_row(db, sql, decode, [&](Pair pair) {
    map.insert_or_assign(std::move(pair.first), std::move(pair.second));
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return map;
}

}  // namespace corvessa::engine::model
