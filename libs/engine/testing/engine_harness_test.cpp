/*
 * Checks the harness itself: `in_step` must notice an edit made on one side and hold again once
 * the other side follows, and a reopened engine must go on from the stored cursor.
 */
#include "engine/testing/engine_harness.h"

#include <gtest/gtest.h>

namespace corvessa::engine::testing {
namespace {

TEST(EngineHarness, ComparesWhatEachSideHoldsAsTheUserSeesIt) {
  EngineHarness h;
  h.sync();
  EXPECT_TRUE(h.in_step());  // the staging folder is the engine's own

  // No cycle runs from here on, so the results depend on the comparison alone.
  h.mkdir("docs");
  h.write("docs/a.txt", "uno");
  h.archive().put_file("docs/a.txt", "uno");
  EXPECT_TRUE(h.in_step());

  h.write("docs/a.txt", "due");
  EXPECT_FALSE(h.in_step());
  h.archive().put_file("docs/a.txt", "due");
  EXPECT_TRUE(h.in_step());

  h.rename("docs", "carte");
  EXPECT_FALSE(h.in_step());
  h.archive().move("docs", "carte");
  EXPECT_TRUE(h.in_step());

  h.remove("carte");
  h.archive().trash("carte");
  EXPECT_TRUE(h.local().empty());
  EXPECT_TRUE(h.in_step());
}

TEST(EngineHarness, ReopensOnTheSameStateDatabase) {
  EngineHarness h;
  h.sync();
  const auto cursor = *h.engine().remote_cursor();
  // Otherwise two missing cursors would pass the comparison below.
  ASSERT_TRUE(cursor);
  h.reopen();
  EXPECT_TRUE(h.sink().events().empty());
  EXPECT_EQ(*h.engine().remote_cursor(), cursor);
  EXPECT_FALSE(h.sync().full_resync);
}

}  // namespace
}  // namespace corvessa::engine::testing
