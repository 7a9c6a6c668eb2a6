#pragma once

#include <string>

namespace corvessa::engine::db {

enum class DbErrorKind {
  // A failure reported by SQLite; `code` and `extended_code` are SQLite's.
  kSqlite,
  // A statement gave no row where exactly one was expected.
  kNoRow,
  // The values bound do not match the statement's parameters.
  kParameterCount,
  // A column held a value of another storage class than the one read.
  kColumnType,
  // The stored schema version is not the one this program writes.
  kUnsupportedSchemaVersion,
  // A transaction was begun while another one was open.
  kNestedTransaction,
  // A value did not convert between its type and its stored form: a stored
  // text that does not decode, or a value that cannot be written as one.
  kConversion,
};

// Every failure of the state database. Errors this layer makes itself carry
// the codes 0.
struct DbError {
  DbErrorKind kind = DbErrorKind::kSqlite;
  int code = 0;
  int extended_code = 0;
  std::string message;

  friend bool operator==(const DbError&, const DbError&) = default;
};

}  // namespace corvessa::engine::db
