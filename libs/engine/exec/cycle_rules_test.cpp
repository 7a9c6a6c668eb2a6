/*
 * Checks the cycle's pure decisions with plain values, without an engine, a disk or a server. The
 * mark test walks one variable through successive times, so its lines depend on their order. The
 * state test is a table whose rows often set two conditions at once, to pin which rule comes
 * first.
 */
#include "engine/exec/cycle_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::engine::exec {
namespace {

using events::EngineState;
using events::PauseReason;
using plan::Action;
using platform::RelPath;
using protocol::NodeId;

TEST(DailyMark, FirstCycleStartsThePeriodAndLaterOnesMarkItOnce) {
  std::optional<std::uint64_t> last;
  EXPECT_FALSE(daily_mark(last, 1'000, 100));
  EXPECT_EQ(last, 1'000u);
  // 99 ms after the start is one short of the period of 100; at 1'100 the difference equals the
  // period, and that is enough.
  EXPECT_FALSE(daily_mark(last, 1'099, 100));
  EXPECT_TRUE(daily_mark(last, 1'100, 100));
  EXPECT_EQ(last, 1'100u);
  // Counted from the new mark at 1'100 only 50 ms have passed; counted from 1'000 it would be 150
  // and the mark would fire twice.
  EXPECT_FALSE(daily_mark(last, 1'150, 100));
  // A clock behind the last mark counts as no time passed.
  EXPECT_FALSE(daily_mark(last, 10, 100));
  // The earlier time was not stored, so the period still runs from 1'100 once the clock catches
  // up.
  EXPECT_EQ(last, 1'100u);
}

TEST(DropServerChanges, KeepsOnlyWhatChangesNothingOnTheServer) {
  std::vector<Action> actions = {
      Action::Upload{.path = RelPath::parse("a")},
      Action::Download{.node = NodeId("d"), .path = RelPath::parse("b")},
      Action::Upload{.path = RelPath::parse("c")},
      Action::RemoteMkdir{.path = RelPath::parse("e")},
      Action::RemoteMove{.node = NodeId("m")},
      Action::RemoteTrash{.node = NodeId("t")},
      Action::LocalMkdir{.node = NodeId("l")},
  };
  // Two uploads, one folder creation, one move and one trash make five; the download and the local
  // folder change only this side.
  EXPECT_EQ(drop_server_changes(actions), 5u);
  const std::vector<Action> kept = {
      Action::Download{.node = NodeId("d"), .path = RelPath::parse("b")},
      Action::LocalMkdir{.node = NodeId("l")},
  };
  // The comparison covers the order too: the actions that stay keep their places relative to each
  // other.
  EXPECT_EQ(actions, kept);
}

TEST(EndState, FirstMatchingRuleWins) {
  struct Case {
    std::string name;
    Cycle cycle;
    EndOfCycle engine;
    EngineState state;
  };
  const EngineState idle = EngineState::Idle{};
  const EngineState syncing = EngineState::Syncing{};
  const EngineState offline = EngineState::Offline{};
  const auto paused = [](PauseReason reason) { return EngineState(EngineState::Paused{reason}); };
  // Fields a row does not name keep their zero or false defaults, so each row shows exactly the
  // conditions that lead to its state.
  const std::vector<Case> cases = {
      {"nothing at all", {}, {}, idle},
      {"work done", Cycle{.planned = 2, .done = 2}, {}, syncing},
      {"waits left", Cycle{.deferred = 1}, {}, syncing},
      {"files being scanned", Cycle{.scanning = 1}, {}, syncing},
      {"all held by the count rule",
       Cycle{.planned = 3, .held = 3},
       {},
       paused(PauseReason::kMassChangePending)},
      {"all held under the user's protection",
       Cycle{.planned = 3, .held = 3},
       {.mass_protection = true},
       idle},
      {"held under protection beside other work",
       Cycle{.planned = 4, .done = 1, .held = 3},
       {.mass_protection = true},
       syncing},
      {"held before a full quota",
       Cycle{.held = 1, .quota_full_seen = true},
       {},
       paused(PauseReason::kMassChangePending)},
      {"quota refused in this cycle",
       Cycle{.quota_full_seen = true},
       {},
       paused(PauseReason::kQuotaFull)},
      {"quota hold", {}, {.quota_hold = true}, paused(PauseReason::kQuotaFull)},
      {"space missing before storage full",
       {},
       {.now_ms = 5, .space_missing_until_ms = 6, .storage_full_until_ms = 6},
       paused(PauseReason::kSpaceNotConfigured)},
      {"storage full",
       {},
       {.now_ms = 5, .storage_full_until_ms = 6},
       paused(PauseReason::kStorageFull)},
      {"storage pause over", {}, {.now_ms = 6, .storage_full_until_ms = 6}, idle},
      {"archive unreachable at the first call", Cycle{.network_errors = 1}, {}, offline},
      {"archive lost during the transfers",
       Cycle{.planned = 2, .done = 1, .deferred = 1, .network_errors = 1},
       {},
       offline},
      {"quota refused before the archive was lost",
       Cycle{.network_errors = 1, .quota_full_seen = true},
       {},
       paused(PauseReason::kQuotaFull)},
  };
  // The name goes into the failure message, since all rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(end_state(c.cycle, c.engine), c.state) << c.name;
}

}  // namespace
}  // namespace corvessa::engine::exec
