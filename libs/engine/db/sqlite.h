#pragma once

// A small RAII layer over the SQLite C API: a connection with a cache of
// prepared statements, and statements with typed binds and checked getters.
//
// SQLite converts between storage classes silently when a column is read;
// the getters here refuse a value of another storage class instead, so that
// a damaged or foreign row fails its load rather than decoding to garbage.

#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/db/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvessa::engine::db {

class Statement;

namespace detail {
struct CacheSlot;
}  // namespace detail

// One SQLite connection. Opened without SQLite's own mutex, so it must be
// used by one thread at a time: the thread that opened it, or the one it was
// handed to (checked in debug builds).
class Connection {
 public:
  // Opens with sqlite3_open_v2 and the given flags and switches extended
  // result codes on.
  static std::expected<Connection, DbError> open(const char* filename, int flags);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs a batch of statements without parameters.
  std::expected<void, DbError> exec(std::string_view batch);

  std::expected<void, DbError> set_busy_timeout(int milliseconds);

  // A statement of its own, finalized when dropped.
  std::expected<Statement, DbError> prepare(std::string_view sql);

  // A statement from the connection's cache, keyed by the SQL text; dropping
  // it resets it and gives it back. While one is out, asking for the same text
  // again gives a fresh statement of its own, so nested use is safe.
  std::expected<Statement, DbError> prepare_cached(std::string_view sql);

  // Whether a transaction is open on the connection.
  bool in_transaction() const;

  // Makes the calling thread the connection's owner.
  void move_to_current_thread();

  struct Handle;

 private:
  explicit Connection(std::shared_ptr<Handle> handle);

  // Shared with the statements, so that one outliving the connection
  // still finalizes safely.
  std::shared_ptr<Handle> handle_;
};

// A prepared statement. Parameters are bound all at once by `bind`;
// columns are read by their 0-based position in the select list.
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Binds `values` to the parameters ?1, ?2, ... in order, after resetting
  // the statement. Their number must equal the statement's parameter count.
  // Accepted: integers (unsigned ones keep their bits as signed 64-bit),
  // bool (1 or 0), texts, std::nullopt (NULL) and std::optional of these.
  template <typename... Values>
  std::expected<void, DbError> bind(const Values&... values);

  // Steps once: true when a row is ready to read, false when done.
  std::expected<bool, DbError> step();

  // Runs the statement from the start to its end; rows are skipped.
  std::expected<void, DbError> run();

  // Runs the statement from the start and stops at its first row, which
  // must exist (a `kNoRow` error otherwise).
  std::expected<void, DbError> expect_row();

  std::expected<std::int64_t, DbError> column_int64(int column) const;
  std::expected<std::string, DbError> column_text(int column) const;
  std::expected<std::optional<std::int64_t>, DbError> column_optional_int64(int column) const;
  std::expected<std::optional<std::string>, DbError> column_optional_text(int column) const;

 private:
  friend class Connection;

  Statement(std::shared_ptr<Connection::Handle> handle, sqlite3_stmt* stmt,
            detail::CacheSlot* slot);

  void release();
  void assert_owner() const;
  std::expected<void, DbError> start_binding(int count);
  std::expected<void, DbError> bind_int64(int index, std::int64_t value);
  std::expected<void, DbError> bind_text(int index, std::string_view value);
  std::expected<void, DbError> bind_null(int index);
  // Checks that a row is current and that `column` holds `type` or, when
  // `null_allowed`, NULL. Gives whether it holds NULL.
  std::expected<bool, DbError> check_column(int column, int type, bool null_allowed) const;

  template <typename T>
  std::expected<void, DbError> bind_one(int index, const T& value);

  std::shared_ptr<Connection::Handle> handle_;
  sqlite3_stmt* stmt_ = nullptr;
  detail::CacheSlot* slot_ = nullptr;  // null for a statement of its own
  bool bound_ = false;
  bool has_row_ = false;
};

namespace detail {
template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <typename T>
inline constexpr bool is_character =
    std::same_as<T, char> || std::same_as<T, signed char> || std::same_as<T, unsigned char> ||
    std::same_as<T, char8_t> || std::same_as<T, char16_t> || std::same_as<T, char32_t> ||
    std::same_as<T, wchar_t>;
}  // namespace detail

template <typename... Values>
std::expected<void, DbError> Statement::bind(const Values&... values) {
  if (auto started = start_binding(static_cast<int>(sizeof...(Values))); !started) {
    return started;
  }
  std::expected<void, DbError> result;
  int index = 0;
  // Stops at the first failing bind.
  (void)((result = bind_one(++index, values)).has_value() && ...);
  bound_ = result.has_value();
  return result;
}

template <typename T>
std::expected<void, DbError> Statement::bind_one(int index, const T& value) {
  if constexpr (std::same_as<T, std::nullopt_t>) {
    return bind_null(index);
  } else if constexpr (detail::is_optional<T>) {
    return value ? bind_one(index, *value) : bind_null(index);
  } else if constexpr (std::same_as<T, bool>) {
    return bind_int64(index, value ? 1 : 0);
  } else if constexpr (std::integral<T>) {
    static_assert(!detail::is_character<T>, "bind characters as text");
    static_assert(sizeof(T) <= sizeof(std::int64_t));
    return bind_int64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    return bind_text(index, std::string_view(value));
  } else {
    static_assert(sizeof(T) == 0, "no SQLite binding for this type");
  }
}

}  // namespace corvessa::engine::db
