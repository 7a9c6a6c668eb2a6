/*
 * Checks ends_run against a table in which each row pairs a hand-made cycle and engine state with
 * the expected verdict. The first rows end the run, by an early end, by having nothing left but
 * held changes, or by a pause for room without progress. The others must let it go on, since a
 * single cycle cannot show that the next would be the same.
 */
#include "engine/exec/run_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::engine::exec {
namespace {

using events::EngineState;
using events::PauseReason;

TEST(EndsRun, StopsOnAbortStopNothingLeftOrNothingDoneWhilePausedForRoom) {
  struct Case {
    std::string name;
    Cycle cycle;
    EngineState state;
    bool ends;
  };
  // Not a pause, so the rows using it are decided by the cycle's fields alone.
  const EngineState syncing = EngineState::Syncing{};
  const auto paused = [](PauseReason reason) { return EngineState::Paused{reason}; };
  // The two quota rows differ in the point that matters: with done at 0 the pause ends the run,
  // with done at 1 it does not. The mass-change row has 3 planned and only 2 held, so it is the
  // pause that ends it and not the rule for held changes.
  const std::vector<Case> cases = {
      {"nothing to do", Cycle{}, EngineState::Idle{}, true},
      {"aborted after work", Cycle{.planned = 3, .done = 2, .aborted = true}, syncing, true},
      {"stopped", Cycle{.stopped = events::StopReason::NotEnabled{}, .planned = 1, .done = 1},
       EngineState::Stopped{events::StopReason::NotEnabled{}}, true},
      {"only mass-held changes", Cycle{.planned = 4, .held = 4}, EngineState::Idle{}, true},
      {"quota full, nothing done", Cycle{.planned = 1, .deferred = 1},
       paused(PauseReason::kQuotaFull), true},
      {"storage full, nothing done", Cycle{.planned = 1, .deferred = 1},
       paused(PauseReason::kStorageFull), true},
      {"space missing, nothing done", Cycle{.planned = 1, .deferred = 1},
       paused(PauseReason::kSpaceNotConfigured), true},
      {"disk full, nothing done", Cycle{.planned = 1, .deferred = 1},
       paused(PauseReason::kDiskFull), true},
      {"mass change pending, nothing done", Cycle{.planned = 3, .deferred = 1, .held = 2},
       paused(PauseReason::kMassChangePending), true},
      {"quota full after work", Cycle{.planned = 2, .done = 1, .deferred = 1},
       paused(PauseReason::kQuotaFull), false},
      // Whether another cycle would only repeat these is the run's to see.
      {"a lasting wait", Cycle{.deferred = 1}, syncing, false},
      {"a file still scanned on the server", Cycle{.scanning = 2}, syncing, false},
      {"failures without a retry time", Cycle{.planned = 2, .deferred = 2}, syncing, false},
      {"work done, more may follow", Cycle{.planned = 2, .done = 2}, syncing, false},
      {"work done beside a wait", Cycle{.planned = 1, .done = 1, .deferred = 5}, syncing, false},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(ends_run(c.cycle, c.state), c.ends) << c.name;
}

}  // namespace
}  // namespace corvessa::engine::exec
