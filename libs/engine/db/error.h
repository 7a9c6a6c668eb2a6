#pragma once

#include <string>

namespace corvessa::engine::db {

enum class DbErrorKind {
  // A failure reported by SQLite; `code` and `extended_code` are SQLite's.
  sqlite,
  // A statement gave no row where exactly one was expected.
  no_row,
  // The values bound do not match the statement's parameters.
  parameter_count,
  // A column held a value of another storage class than the one read.
  column_type,
  // The stored schema version is not the one this program writes.
  unsupported_schema_version,
  // A transaction was begun while another one was open.
  nested_transaction,
  // A value did not convert between its type and its stored form: a stored
  // text that does not decode, or a value that cannot be written as one.
  conversion,
};

// Every failure of the state database. Errors this layer makes itself carry
// the codes 0.
struct DbError {
  DbErrorKind kind = DbErrorKind::sqlite;
  int code = 0;
  int extended_code = 0;
  std::string message;

  friend bool operator==(const DbError&, const DbError&) = default;
};

}  // namespace corvessa::engine::db
