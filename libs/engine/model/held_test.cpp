/*
 * Covers setting, loading and deleting held paths through the public functions, comparing the
 * whole loaded map each time so that an extra or missing row is noticed.
 */
#include "engine/model/held.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/model/test_db.h"

namespace corvessa::engine::model {
namespace {

using protocol::ContentHash;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using HeldTest = StateDbTest;

TEST_F(HeldTest, SecondSetReplacesHashAndReason) {
  ok(held_set(db_, "docs/a.txt", ContentHash(std::string(64, 'd')), "invalid_name"));
  // The second call passes no hash on purpose: the first hash must disappear, and the stored
  // column must be NULL, not an empty text.
  ok(held_set(db_, "docs/a.txt", std::nullopt, "mass_rejected"));

  EXPECT_THAT(value(held_load(db_)),
              ElementsAre(Pair("docs/a.txt", Held{.reason = "mass_rejected"})));
  EXPECT_EQ(text_of("SELECT typeof(sha256) FROM held"), "null");
}

TEST_F(HeldTest, LoadIsOrderedByPathBytes) {
  const ContentHash hash(std::string(64, 'e'));
  // Inserted out of order, since the select names no order and the sorting comes from the map's
  // string keys. Comparison is by byte, so "B" (0x42) comes before "a" (0x61), and "a" before the
  // longer "a/b".
  ok(held_set(db_, "b", hash, "read_only"));
  ok(held_set(db_, "a/b", std::nullopt, "forbidden"));
  ok(held_set(db_, "B", std::nullopt, "folder_too_deep"));
  ok(held_set(db_, "a", std::nullopt, "blocked_policy"));

  EXPECT_THAT(value(held_load(db_)),
              ElementsAre(Pair("B", Held{.reason = "folder_too_deep"}),
                          Pair("a", Held{.reason = "blocked_policy"}),
                          Pair("a/b", Held{.reason = "forbidden"}),
                          Pair("b", Held{.sha256 = hash, .reason = "read_only"})));
}

TEST_F(HeldTest, DeleteRemovesOnlyThatPath) {
  ok(held_set(db_, "a", std::nullopt, "invalid_request"));
  ok(held_set(db_, "b", std::nullopt, "invalid_request"));
  ok(held_delete(db_, "a"));
  // Deleting a path that has no row succeeds and leaves the others alone.
  ok(held_delete(db_, "never-held"));
  EXPECT_THAT(value(held_load(db_)), ElementsAre(Pair("b", Held{.reason = "invalid_request"})));
  ok(held_delete(db_, "b"));
  EXPECT_THAT(value(held_load(db_)), IsEmpty());
}

}  // namespace
}  // namespace corvessa::engine::model
