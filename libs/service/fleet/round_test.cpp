/*
 * Runs engine_round against harness-built engines and checks what a single call yields. The first
 * test is a table: each case prepares a harness and names the outcome the round must reduce to.
 * The second looks past the returned value and asks whether the files on both sides now agree.
 */
#include "service/fleet/round.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/testing/engine_harness.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::StopReason;
using engine::testing::EngineHarness;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;

TEST(EngineRoundTest, ReducesTheLastCycleToAnOutcome) {
  struct Case {
    std::string name;
    std::function<void(EngineHarness&)> prepare;
    RoundOutcome expected;
  };
  const std::vector<Case> cases = {
      {"nothing to do", [](EngineHarness&) {}, RoundOk{}},
      {"work done",
       [](EngineHarness& h) {
         h.archive().put_file("a.txt", "uno");
         h.write("b.txt", "due");
       },
       RoundOk{}},
      {"maintenance waits for the back-off",
       [](EngineHarness& h) {
         h.archive().answers().account.push(
             ClientError::api(ApiError{.code = ErrorCode::kMaintenance}));
       },
       RoundMaintenance{.delay_ms = 30'000}},
      {"a full disk waits as usual, not longer and longer",
       [](EngineHarness& h) { h.fs_hooks().disk_full = true; }, RoundOk{}},
      {"network failure",
       [](EngineHarness& h) { h.archive().answers().account.push(ClientError::network("giù")); },
       RoundFailed{}},
      {"stopped", [](EngineHarness& h) { h.engine().stop(StopReason::NotEnabled{}); },
       RoundStopped{}},
  };
  for (const Case& c : cases) {
    // A new harness for each case keeps the queued answers, the full disk or the stop of one case
    // from reaching the next.
    EngineHarness h;
    c.prepare(h);
    EXPECT_EQ(engine_round(h.engine()), c.expected) << c.name;
  }
}

TEST(EngineRoundTest, WorkDoneReachesBothSides) {
  EngineHarness h;
  h.archive().put_file("a.txt", "uno");
  h.write("b.txt", "due");
  // The outcome must hold before the comparison means anything, so a failure here ends the test.
  ASSERT_EQ(engine_round(h.engine()), RoundOutcome(RoundOk{}));
  EXPECT_TRUE(h.in_step());
}

}  // namespace
}  // namespace corvessa::service::fleet
