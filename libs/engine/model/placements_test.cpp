/*
 * Checks placement_load, which turns rows of node and file id into a map from file id to node.
 * Rows are written with the statement in kPlace, and the tests cover file ids beyond the signed
 * range and several nodes with one file id.
 */
#include "engine/model/placements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/model/test_db.h"

namespace corvessa::engine::model {
namespace {

using protocol::NodeId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr std::uint64_t kLargestFileId = std::numeric_limits<std::uint64_t>::max();

// The executor writes placements itself with this statement.
constexpr std::string_view kPlace =
    "INSERT INTO placements(node_id,file_id) VALUES(?1,?2)\n"
    "  ON CONFLICT(node_id) DO UPDATE SET file_id=excluded.file_id";

using PlacementTest = StateDbTest;

TEST_F(PlacementTest, FileIdsRoundTripInNumericOrder) {
  EXPECT_THAT(value(placement_load(db_)), IsEmpty());
  ok(db_.execute(kPlace, "n-max", kLargestFileId));
  ok(db_.execute(kPlace, "n-one", std::uint64_t{1}));
  ok(db_.execute(kPlace, "n-big", std::uint64_t{1} << 63));

  // SQLite integers are signed, so the largest id is stored as -1 and 1<<63 as the lowest value;
  // the map must still sort both as unsigned, after 1.
  EXPECT_EQ(int_of("SELECT file_id FROM placements WHERE node_id='n-max'"), -1);
  EXPECT_THAT(value(placement_load(db_)),
              ElementsAre(Pair(1u, NodeId("n-one")), Pair(std::uint64_t{1} << 63, NodeId("n-big")),
                          Pair(kLargestFileId, NodeId("n-max"))));
}

TEST_F(PlacementTest, SharedFileIdKeepsThePlacementInsertedLast) {
  // Inserted against the order of their ids, so that reading by id would
  // keep the other one.
  ok(db_.execute(kPlace, "z", std::uint64_t{7}));
  ok(db_.execute(kPlace, "m", std::uint64_t{7}));
  ok(db_.execute(kPlace, "a", std::uint64_t{7}));
  ok(db_.execute(kPlace, "b", std::uint64_t{8}));
  // Three rows for file id 7 leave one entry, while file id 8 is untouched.
  EXPECT_THAT(value(placement_load(db_)),
              ElementsAre(Pair(7u, NodeId("a")), Pair(8u, NodeId("b"))));
}

}  // namespace
}  // namespace corvessa::engine::model
