/*
 * Checks that mass records survive the trip through the database: they go in by mass_upsert, come
 * out by mass_load and are mostly compared whole with MassRecord's equality. Where the stored form
 * matters, it is read back with text_of. Rows that mass_upsert would not write, with unknown names
 * or broken lists, are inserted as plain SQL to fix how they decode.
 */
#include "engine/model/mass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/test_db.h"

namespace corvessa::engine::model {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A pending record whose items hold a quote, a backslash and non-ASCII letters, to try the JSON
// escaping; shared is left empty.
MassRecord record(std::string id, MassCategory category) {
  return MassRecord{
      .id = std::move(id),
      .category = category,
      .state = MassState::kPending,
      .items = {"docs/a.txt", "docs/\"b\"\\c.txt", "Caffè/ü.md"},
      .sample = {"docs/a.txt"},
  };
}

using MassTest = StateDbTest;

TEST_F(MassTest, RoundTripKeepsEveryField) {
  MassRecord first = record("m-1", MassCategory::kModifyDownload);
  first.state = MassState::kApproved;
  first.shared = {"Condivisa con me"};
  // Sets no lists, so empty ones must come back empty too.
  MassRecord second{
      .id = "m-2", .category = MassCategory::kDeleteDownload, .state = MassState::kRejected};
  ok(mass_upsert(db_, first));
  ok(mass_upsert(db_, second));
  EXPECT_THAT(value(mass_load(db_)), ElementsAre(first, second));
}

// The exact text is fixed: no spaces, quote and backslash escaped, non-ASCII letters left as they
// are, and an empty list written as [] and not as NULL.
TEST_F(MassTest, ListsAreStoredAsCompactJsonArrays) {
  ok(mass_upsert(db_, record("m-1", MassCategory::kDeleteUpload)));
  EXPECT_EQ(text_of("SELECT items FROM mass"),
            R"(["docs/a.txt","docs/\"b\"\\c.txt","Caffè/ü.md"])");
  EXPECT_EQ(text_of("SELECT sample FROM mass"), R"(["docs/a.txt"])");
  EXPECT_EQ(text_of("SELECT shared FROM mass"), "[]");
  EXPECT_EQ(text_of("SELECT category || ' ' || state FROM mass"), "delete_upload pending");
}

TEST_F(MassTest, UpsertKeepsTheStoredCategory) {
  ok(mass_upsert(db_, record("m-1", MassCategory::kDeleteUpload)));
  // Differs from the stored record in each field but the id. The sample goes from one path to
  // none, so the update must also be able to empty a list.
  MassRecord update{
      .id = "m-1",
      .category = MassCategory::kModifyUpload,
      .state = MassState::kApproved,
      .items = {"x"},
      .sample = {},
      .shared = {"s"},
  };
  ok(mass_upsert(db_, update));

  MassRecord expected = update;
  expected.category = MassCategory::kDeleteUpload;
  EXPECT_THAT(value(mass_load(db_)), ElementsAre(expected));
}

TEST_F(MassTest, LoadKeepsTheOrderOfFirstInsertion) {
  // Ids against insertion order, so that reading by id would reverse them.
  ok(mass_upsert(db_, record("z", MassCategory::kDeleteUpload)));
  ok(mass_upsert(db_, record("m", MassCategory::kDeleteDownload)));
  ok(mass_upsert(db_, record("a", MassCategory::kModifyUpload)));
  // Updating the oldest record after the others are in shows whether it keeps its place: an upsert
  // that deleted and reinserted the row would move "z" to the end.
  MassRecord update = record("z", MassCategory::kDeleteUpload);
  update.state = MassState::kApproved;
  ok(mass_upsert(db_, update));

  std::vector<std::string> ids;
  for (const MassRecord& r : value(mass_load(db_))) ids.push_back(r.id);
  EXPECT_THAT(ids, ElementsAre("z", "m", "a"));
}

TEST_F(MassTest, DeleteRemovesTheRecord) {
  ok(mass_upsert(db_, record("m-1", MassCategory::kDeleteUpload)));
  ok(mass_delete(db_, "m-1"));
  // The record is already gone here; deleting an absent id is no error.
  ok(mass_delete(db_, "m-1"));
  EXPECT_THAT(value(mass_load(db_)), IsEmpty());
}

// Category and state fall back separately: in the fourth case the category is read as written,
// while "Approved" with its capital gives pending. A trailing space also breaks the match, as in
// "approved ".
TEST_F(MassTest, UnknownTextsDecodeToTheirFallbacks) {
  struct Case {
    std::string category;
    std::string state;
    MassCategory want_category;
    MassState want_state;
  };
  const Case cases[] = {
      {"delete_upload", "pending", MassCategory::kDeleteUpload, MassState::kPending},
      {"delete_download", "approved", MassCategory::kDeleteDownload, MassState::kApproved},
      {"modify_upload", "rejected", MassCategory::kModifyUpload, MassState::kRejected},
      {"modify_download", "Approved", MassCategory::kModifyDownload, MassState::kPending},
      {"MODIFY_DOWNLOAD", "REJECTED", MassCategory::kDeleteUpload, MassState::kPending},
      {"delete", "", MassCategory::kDeleteUpload, MassState::kPending},
      {"", "approved ", MassCategory::kDeleteUpload, MassState::kPending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("category \"" + c.category + "\", state \"" + c.state + "\"");
    // The cases share the id 'm', so the former row must go first.
    sql("DELETE FROM mass");
    auto insert = value(db_.prepare("INSERT INTO mass VALUES('m',?1,?2,'[]','[]','[]')"));
    ok(insert.bind(c.category, c.state));
    ok(insert.run());

    auto records = value(mass_load(db_));
    // ASSERT stops on a wrong count before records[0] is read.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, c.want_category);
    EXPECT_EQ(records[0].state, c.want_state);
  }
}

// The row still loads, because the bad list has the right storage class; only that column is
// emptied and its neighbours keep their values.
TEST_F(MassTest, ListThatIsNoArrayOfStringsLoadsEmptyAlone) {
  sql(R"(INSERT INTO mass VALUES('m','delete_upload','pending','non json','["a"]','["s"]'))");
  auto records = value(mass_load(db_));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0].items, IsEmpty());
  EXPECT_THAT(records[0].sample, ElementsAre("a"));
  EXPECT_THAT(records[0].shared, ElementsAre("s"));
}

// An INSERT that omits shared leaves it to the column's default, which must read as an empty list.
TEST_F(MassTest, RowsWrittenBeforeTheSharedColumnLoadWithNoSharedFolders) {
  sql(R"(INSERT INTO mass(id,category,state,items,sample) VALUES('m','modify_upload','pending','["a"]','["a"]'))");
  auto records = value(mass_load(db_));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0].shared, IsEmpty());
}

}  // namespace
}  // namespace corvessa::engine::model
