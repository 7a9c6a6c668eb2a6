/*
 * Exercises the entropy setter and getter, then writes to the content table in plain SQL to reach
 * values the setter's unsigned 32-bit parameter cannot carry, such as negative numbers and text.
 */
#include "engine/model/content_entropy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/model/test_db.h"

namespace corvessa::engine::model {
namespace {

using protocol::NodeId;

using ContentEntropyTest = StateDbTest;

TEST_F(ContentEntropyTest, SetThenGetGivesTheLastValue) {
  EXPECT_EQ(value(content_entropy(db_, NodeId("n"))), std::nullopt);
  ok(content_entropy_set(db_, NodeId("n"), 7999));
  EXPECT_EQ(value(content_entropy(db_, NodeId("n"))), 7999u);
  // Zero is a measured value and must come back as 0, not as absent.
  ok(content_entropy_set(db_, NodeId("n"), 0));
  EXPECT_EQ(value(content_entropy(db_, NodeId("n"))), 0u);
  EXPECT_EQ(value(content_entropy(db_, NodeId("other"))), std::nullopt);
}

TEST_F(ContentEntropyTest, StoredValuesAreBroughtIntoRange) {
  // Values on and just past the upper limit, one below zero, and both ends of the signed 64-bit
  // range, which would give wrong results if cut to 32 bits before the clamp.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"9000", 8000},
      {"8001", 8000},
      {"8000", 8000},
      {"-5", 0},
      {"9223372036854775807", 8000},
      {"-9223372036854775808", 0},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE("stored " + stored);
    sql("INSERT INTO content VALUES('n'," + stored +
        ") ON CONFLICT(node_id) DO UPDATE SET entropy=excluded.entropy");
    EXPECT_EQ(value(content_entropy(db_, NodeId("n"))), expected);
  }
}

TEST_F(ContentEntropyTest, ValueOfAnotherStorageClassFails) {
  // A text is not clamped or read as 0: the getter fails with a column type error.
  sql("INSERT INTO content VALUES('n','alta')");
  auto read = content_entropy(db_, NodeId("n"));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, db::DbErrorKind::kColumnType);
}

}  // namespace
}  // namespace corvessa::engine::model
