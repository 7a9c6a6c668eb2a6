/*
 * Checks that changes written by recent_insert come back from recent_load with their time and
 * category. The loaded rows are compared without regard to order, since the load promises none.
 */
#include "engine/model/recent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/model/test_db.h"

namespace corvessa::engine::model {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr std::uint64_t kLatestMs = std::numeric_limits<std::uint64_t>::max();

using RecentTest = StateDbTest;

TEST_F(RecentTest, InsertedChangesLoadBack) {
  EXPECT_THAT(value(recent_load(db_)), IsEmpty());
  ok(recent_insert(db_, 0, MassCategory::kDeleteUpload));
  ok(recent_insert(db_, 1500, MassCategory::kModifyDownload));
  // The same change twice must give two rows, so that neither is lost from the record.
  ok(recent_insert(db_, 1500, MassCategory::kModifyDownload));
  ok(recent_insert(db_, kLatestMs, MassCategory::kDeleteDownload));

  EXPECT_THAT(value(recent_load(db_)),
              UnorderedElementsAre(RecentChange(0, MassCategory::kDeleteUpload),
                                   RecentChange(1500, MassCategory::kModifyDownload),
                                   RecentChange(1500, MassCategory::kModifyDownload),
                                   RecentChange(kLatestMs, MassCategory::kDeleteDownload)));
  // The largest time is stored as the signed -1, so SQL ranks the latest change below the one at
  // 0.
  EXPECT_EQ(int_of("SELECT min(at_ms) FROM recent"), -1);
  // Ordered by id, the rows show the order of insertion and the stored names.
  EXPECT_EQ(text_of("SELECT group_concat(category, ' ') FROM (SELECT category FROM recent "
                    "ORDER BY id)"),
            "delete_upload modify_download modify_download delete_download");
}

// "modify" is only the start of two names and matches neither.
TEST_F(RecentTest, UnknownCategoryIsDeleteUpload) {
  sql("INSERT INTO recent(at_ms,category) VALUES(5,'modify')");
  EXPECT_THAT(value(recent_load(db_)),
              UnorderedElementsAre(RecentChange(5, MassCategory::kDeleteUpload)));
}

}  // namespace
}  // namespace corvessa::engine::model
