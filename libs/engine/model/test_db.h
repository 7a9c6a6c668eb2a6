#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "engine/db/test_dir.h"
#include "engine/db/test_result.h"

namespace corvessa::engine::model {

using db::ok;
using db::value;

// A fresh state database in a temporary folder, with raw SQL access for
// writing rows the engine would never write and reading what it stored.
class StateDbTest : public ::testing::Test {
 protected:
  void sql(std::string_view statement) { ok(value(db_.prepare(statement)).run()); }

  // The first column of the only row of `query`.
  std::string text_of(std::string_view query) {
    auto statement = value(db_.prepare(query));
    ok(statement.expect_row());
    return value(statement.column_text(0));
  }
  std::int64_t int_of(std::string_view query) {
    auto statement = value(db_.prepare(query));
    ok(statement.expect_row());
    return value(statement.column_int64(0));
  }

  db::TestDir dir_;
  db::Db db_ = value(db::Db::open(dir_ / "stato.db"));
};

}  // namespace corvessa::engine::model
