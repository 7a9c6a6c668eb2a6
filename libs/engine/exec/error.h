#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/db/error.h"

namespace corvessa::engine::exec {

// The only failure an engine operation returns: its state database's.
// Server and file-system failures become states or item failures instead.
struct EngineError {
  db::DbError db;

  EngineError(db::DbError error) : db(std::move(error)) {}
  // The database's own text, unchanged.
  const std::string& message() const { return db.message; }
  friend bool operator==(const EngineError&, const EngineError&) = default;
};

template <class T>
using EngineResult = std::expected<T, EngineError>;

// Why a step of the cycle did not succeed.
class Fail {
 public:
  // This item failed; the cycle counts it and goes on.
  struct Item {
    friend bool operator==(const Item&, const Item&) = default;
  };
  // The engine changed state or must wait; the cycle ends without error.
  struct Abort {
    friend bool operator==(const Abort&, const Abort&) = default;
  };
  // The cycle ends with this error.
  struct Db {
    EngineError error;
    friend bool operator==(const Db&, const Db&) = default;
  };

  using Variant = std::variant<Item, Abort, Db>;

  template <class T>
  requires std::is_constructible_v<Variant, T> Fail(T fail) : variant_(std::move(fail)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(variant_);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  friend bool operator==(const Fail&, const Fail&) = default;

 private:
  Variant variant_;
};

// Success, or why not.
using Outcome = std::expected<void, Fail>;

inline Outcome db_fail(db::DbError error) {
  return std::unexpected(Fail::Db{EngineError(std::move(error))});
}
inline Outcome item_fail() { return std::unexpected(Fail::Item{}); }

}  // namespace corvessa::engine::exec
