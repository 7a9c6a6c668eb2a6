/*
 * Runs whole cycles against a test archive and counts the events that reach the sink, to check
 * which problems are told once and which have an announced end.
 */
#include <gtest/gtest.h>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using protocol::AvailabilityStatus;

TEST(Notes, ALastingProblemIsReportedOnceAndResolvedWhenGone) {
  EngineHarness h;
  h.archive().put_file("a.txt", "uno");
  h.archive().set_status("a.txt", AvailabilityStatus::kRejected);
  h.sync();
  // The second cycle meets the same rejection and must add no event.
  h.sync();
  ASSERT_EQ(h.sink().of<EngineEvent::Rejected>().size(), 1u);
  EXPECT_TRUE(h.sink().of<EngineEvent::AttentionResolved>().empty());

  h.archive().set_status("a.txt", AvailabilityStatus::kAvailable);
  h.run();
  const auto resolved = h.sink().of<EngineEvent::AttentionResolved>();
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].path, "a.txt");
  // The end of the problem also lets the content through.
  EXPECT_EQ(h.local().at("a.txt").content, "uno");
}

TEST(Notes, AFileInScanningIsReportedOnceAndNeverResolved) {
  EngineHarness h;
  h.archive().put_file("a.txt", "uno");
  h.archive().set_status("a.txt", AvailabilityStatus::kScanning);
  for (int i = 0; i < 3; ++i) h.sync();
  // Even with the file gone no resolved event may come, as scanning is not a resolvable family.
  h.archive().trash("a.txt");
  h.sync();
  EXPECT_EQ(h.sink().of<EngineEvent::Scanning>().size(), 1u);
  EXPECT_TRUE(h.sink().of<EngineEvent::AttentionResolved>().empty());
}

}  // namespace
}  // namespace corvessa::engine::exec
