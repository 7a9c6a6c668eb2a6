/*
 * Checks base_upsert, base_load and base_delete against a test database, comparing whole rows so
 * that a swapped or forgotten column shows up. Two sample rows cover opposite cases: a file with
 * every field set to a value unlike its default, or to an extreme, and a folder that leaves its
 * optional fields empty. Where a round trip could hide how a value is stored, the tests ask the
 * table directly in SQL. The delete tests also watch the content table, which base_delete changes
 * as its second step.
 */
#include "engine/model/base_row.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "engine/db/db.h"
#include "engine/model/content_entropy.h"
#include "engine/model/test_db.h"

namespace corvessa::engine::model {
namespace {

using protocol::AvailabilityStatus;
using protocol::ContentHash;
using protocol::NodeId;
using protocol::NodeKind;
using protocol::Revision;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The local name ends its stem with a plain e followed by the combining accent U+0300, so the
// comparison fails if a name is normalised on its way through the database. The numbers sit at the
// ends of their ranges to catch any narrowing.
BaseRow file_row() {
  return BaseRow{
      .node_id = NodeId("n-1"),
      .parent_id = NodeId("r-0"),
      .name = "Caffè.txt",
      .local_name = "Caffe\xcc\x80.txt",
      .kind = NodeKind::kFile,
      .revision = Revision("v2"),
      .sha256 = ContentHash(std::string(64, 'c')),
      .status = AvailabilityStatus::kRejected,
      .read_only = true,
      .file_id = kMax,
      .size = kMax - 1,
      .mtime_ns = std::numeric_limits<std::int64_t>::min(),
  };
}

// The hash and file_id are left out to exercise NULL, and the time is the signed maximum, opposite
// to the minimum in file_row.
BaseRow folder_row() {
  return BaseRow{
      .node_id = NodeId("n-2"),
      .parent_id = NodeId("r-0"),
      .name = "Documenti",
      .local_name = "Documenti",
      .kind = NodeKind::kFolder,
      .revision = Revision("v1"),
      .status = AvailabilityStatus::kScanning,
      .mtime_ns = std::numeric_limits<std::int64_t>::max(),
  };
}

using BaseRowTest = StateDbTest;

TEST_F(BaseRowTest, RoundTripKeepsEveryField) {
  ok(base_upsert(db_, file_row()));
  ok(base_upsert(db_, folder_row()));
  EXPECT_THAT(value(base_load(db_)),
              ElementsAre(Pair(NodeId("n-1"), file_row()), Pair(NodeId("n-2"), folder_row())));
  // The round trip alone would not show the stored form: 2^64-1 is kept as -1 and 2^64-2 as -2.
  EXPECT_EQ(int_of("SELECT file_id FROM base WHERE node_id='n-1'"), -1);
  EXPECT_EQ(int_of("SELECT size FROM base WHERE node_id='n-1'"), -2);
  // typeof gives "null" for a real NULL, so the two joined read "nullnull"; an empty text or a
  // zero would give another result.
  EXPECT_EQ(text_of("SELECT typeof(sha256) || typeof(file_id) FROM base WHERE node_id='n-2'"),
            "nullnull");
}

TEST_F(BaseRowTest, UpsertReplacesEveryOtherColumn) {
  ok(base_upsert(db_, file_row()));
  // The folder's values under the file's id: the hash and file_id, set by the first upsert, must
  // be cleared to empty and not survive from the old row.
  BaseRow replacement = folder_row();
  replacement.node_id = NodeId("n-1");
  ok(base_upsert(db_, replacement));
  EXPECT_THAT(value(base_load(db_)), ElementsAre(Pair(NodeId("n-1"), replacement)));
}

TEST_F(BaseRowTest, DeleteTakesTheContentRowAlong) {
  ok(base_upsert(db_, file_row()));
  ok(base_upsert(db_, folder_row()));
  ok(content_entropy_set(db_, NodeId("n-1"), 7900));
  // A second node's entropy shows that the delete is limited to the id it is given.
  ok(content_entropy_set(db_, NodeId("n-2"), 100));

  ok(base_delete(db_, NodeId("n-1")));

  EXPECT_THAT(value(base_load(db_)), ElementsAre(Pair(NodeId("n-2"), folder_row())));
  EXPECT_EQ(value(content_entropy(db_, NodeId("n-1"))), std::nullopt);
  EXPECT_EQ(value(content_entropy(db_, NodeId("n-2"))), 100u);
}

TEST_F(BaseRowTest, DeleteOfAnUnknownNodeChangesNothing) {
  ok(base_upsert(db_, folder_row()));
  ok(base_delete(db_, NodeId("missing")));
  EXPECT_THAT(value(base_load(db_)), ElementsAre(Pair(NodeId("n-2"), folder_row())));
}

TEST_F(BaseRowTest, ContentRowStaysWhenTheBaseDeleteFails) {
  ok(content_entropy_set(db_, NodeId("n-1"), 500));
  sql("CREATE TRIGGER refuse BEFORE DELETE ON base BEGIN SELECT RAISE(ABORT, 'no'); END");
  // The trigger fires once for each row deleted, so the base row has to exist; with no row to
  // refuse, the delete would succeed and take the content row with it.
  ok(base_upsert(db_, file_row()));

  EXPECT_FALSE(base_delete(db_, NodeId("n-1")).has_value());
  EXPECT_EQ(value(content_entropy(db_, NodeId("n-1"))), 500u);
}

TEST_F(BaseRowTest, UnknownTextsDecodeToTheirFallbacks) {
  // The two enumeration texts differ from the known names only in their capital letter, which is
  // enough to get the fallback. The 5 shows that a nonzero number other than 1 loads as true.
  sql("INSERT INTO base VALUES('n','r','x','x','Folder','v',NULL,'Scanning',5,NULL,0,0)");
  BaseRow row = value(base_load(db_)).at(NodeId("n"));
  EXPECT_EQ(row.kind, NodeKind::kFile);
  EXPECT_EQ(row.status, AvailabilityStatus::kAvailable);
  EXPECT_TRUE(row.read_only);
}

TEST_F(BaseRowTest, EmptyTableLoadsEmpty) { EXPECT_THAT(value(base_load(db_)), IsEmpty()); }

}  // namespace
}  // namespace corvessa::engine::model
