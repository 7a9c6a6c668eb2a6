#include "protocol/node_id_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvessa::protocol {
namespace {

TEST(NodeIdSet, WritesInAscendingByteOrder) {
  EXPECT_EQ(write_node_id_set({NodeId("b"), NodeId("a"), NodeId("10")}), R"(["10","a","b"])");
  EXPECT_EQ(write_node_id_set({NodeId("é"), NodeId("z")}), R"(["z","é"])");
  EXPECT_EQ(write_node_id_set({}), "[]");
  EXPECT_EQ(write_node_id_set({NodeId("a\"b")}), R"(["a\"b"])");
}

TEST(NodeIdSet, ReadsAnyOrderAndCollapsesDuplicates) {
  auto set = read_node_id_set(R"(["a","a"])");
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, NodeIdSet{NodeId("a")});

  auto shuffled = read_node_id_set(" [\"7\", \"12\",\n\"a9\"] \n");
  ASSERT_TRUE(shuffled);
  EXPECT_EQ(write_node_id_set(*shuffled), R"(["12","7","a9"])");
  EXPECT_EQ(read_node_id_set("[]").value(), NodeIdSet{});
}

TEST(NodeIdSet, RefusesAnythingButAnArrayOfStrings) {
  for (const char* text : {"", "null", "{}", R"({"a":1})", "[1]", R"(["a",null])", "\"a\"",
                           R"(["a"] x)", R"(["a"][])", "[\"a\""}) {
    EXPECT_FALSE(read_node_id_set(text)) << text;
  }
  EXPECT_THAT(read_node_id_set(R"(["a"],)").error().message,
              ::testing::StartsWith("trailing characters"));
}

}  // namespace
}  // namespace corvessa::protocol
