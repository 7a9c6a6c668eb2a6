#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/db/error.h"
#include "engine/db/sqlite.h"

namespace corvessa::engine::db {

namespace detail {
template <typename T>
inline constexpr bool is_expected = false;
template <typename T, typename E>
inline constexpr bool is_expected<std::expected<T, E>> = true;
}  // namespace detail

// The state database of one perimeter: one SQLite connection, owned by the
// perimeter's engine and used only on the engine's thread (a reader's on the
// one thread that reads with it).
//
// Every operation returns SQLite's failure unchanged; the only errors made
// here are the unsupported schema version and a refused nested transaction.
class Db {
 public:
  // Opens or creates the file, creates and migrates the schema and checks its
  // version. On failure the connection is closed; statements that already
  // ran stay done.
  static std::expected<Db, DbError> open(const std::filesystem::path& path);
  // A read-only connection of its own to a file that `open` has made
  // ready, doing none of its schema work: for reading on another thread
  // what is committed, while the owning connection reads too.
  static std::expected<Db, DbError> open_reader(const std::filesystem::path& path);

  Db(Db&&) noexcept = default;
  Db& operator=(Db&&) noexcept = default;

  // Adds a column unless the table has it already; true when it was added.
  // The names are put into the SQL text: pass constants only.
  std::expected<bool, DbError> add_column(std::string_view table, std::string_view column,
                                          std::string_view declaration);

  // Runs `body(*this)` inside one deferred transaction. `body` returns a
  // std::expected whose error type can be made from a DbError. On a value the
  // transaction is committed (and rolled back when the commit fails, giving
  // the commit's error); on an error it is rolled back and the error is
  // returned unchanged. Transactions do not nest: a tx begun inside another
  // is refused with `kNestedTransaction` without running its body.
  template <std::invocable<Db&> Body>
  std::invoke_result_t<Body&, Db&> tx(Body&& body);

  // A fresh random version 4 UUID in lower-case text.
  std::expected<std::string, DbError> new_key();

  // Absent only when the key has no row; an empty value is returned as such.
  std::expected<std::optional<std::string>, DbError> meta_get(std::string_view key);
  std::expected<void, DbError> meta_set(std::string_view key, std::string_view value);
  // Both delete the key (a missing key is not an error); they differ only in
  // the statement text, and callers use both.
  std::expected<void, DbError> meta_del(std::string_view key);
  std::expected<void, DbError> meta_delete(std::string_view key);

  // Statements for the queries built on this connection. `prepare_cached`
  // keeps the prepared statement for the next use of the same text.
  std::expected<Statement, DbError> prepare(std::string_view sql);
  std::expected<Statement, DbError> prepare_cached(std::string_view sql);

  // Runs one statement with its parameters through the statement cache.
  template <typename... Values>
  std::expected<void, DbError> execute(std::string_view sql, const Values&... values);

  // Whether a transaction is open on this connection.
  bool in_transaction() const { return connection_.in_transaction(); }

  // Makes the calling thread the owner; for handing an opened database over
  // to the thread of its engine, while no other thread uses it.
  void move_to_current_thread();

 private:
  explicit Db(Connection connection);

  std::expected<void, DbError> begin();
  // Rolls back when the commit fails.
  std::expected<void, DbError> commit();
  void rollback();

  Connection connection_;
};

template <std::invocable<Db&> Body>
std::invoke_result_t<Body&, Db&> Db::tx(Body&& body) {
  using Result = std::invoke_result_t<Body&, Db&>;
  static_assert(detail::is_expected<Result>, "a transaction body returns a std::expected");
  using Error = typename Result::error_type;
  static_assert(std::constructible_from<Error, DbError>);

  if (auto begun = begin(); !begun) return std::unexpected(Error(std::move(begun.error())));
  // Rolls back on every way out but the commit, an exception from the body included.
  struct RollbackUnlessCommitted {
    Db& db;
    bool pending = true;
    ~RollbackUnlessCommitted() {
      if (pending) db.rollback();
    }
  } guard{*this};
  Result result = std::invoke(body, *this);
  if (!result) return result;
  guard.pending = false;
  if (auto committed = commit(); !committed) {
    return std::unexpected(Error(std::move(committed.error())));
  }
  return result;
}

template <typename... Values>
std::expected<void, DbError> Db::execute(std::string_view sql, const Values&... values) {
  auto statement = prepare_cached(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind(values...); !bound) return bound;
  return statement->run();
}

}  // namespace corvessa::engine::db
