/*
 * Checks how the engine opens and how it answers direct commands, using a harness that holds the
 * database file, clock, event sink and archive. Each test builds its own harness, and the table
 * tests build one per row, so no state leaks between cases. The tests of stored data write through
 * a second connection to the same file, then reopen the engine so that its opening code reads what
 * they wrote. The rest set a state or call a command, then read back the state, the events or the
 * next cycle.
 */
#include "engine/exec/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/db/meta.h"
#include "engine/exec/guard_seen.h"
#include "engine/model/recent.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using events::EngineState;
using events::PauseReason;
using events::StopReason;

TEST(EngineOpen, StartsIdleWithNothingPending) {
  EngineHarness h;
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Idle{}));
  EXPECT_FALSE(h.engine().retry_wait_ms());
  EXPECT_FALSE(h.engine().item_retry_due());
  EXPECT_TRUE(*h.engine().is_fresh());
  EXPECT_FALSE(*h.engine().remote_cursor());
  EXPECT_TRUE(h.sink().events().empty());
}

TEST(EngineOpen, WorkersBelowOneOpenWithOne) {
  EngineHarness h(EngineConfig{.workers = 0});
  EXPECT_EQ(h.engine().workers_now(), 1u);
  h.reopen(EngineConfig{.workers = 3});
  EXPECT_EQ(h.engine().workers_now(), 3u);
}

TEST(EngineOpen, CountsStoredTimesFromTheNewClock) {
  EngineHarness h;
  {
    auto db = db::Db::open(h.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(model::recent_insert(*db, 99'999'999, model::MassCategory::kDeleteUpload));
    // The middle row has no valid form and must vanish. The last row carries 5, earlier than the
    // new clock, and is still restamped: opening replaces every stored time, not just those that
    // lie ahead.
    ASSERT_TRUE(db->meta_set(db::kMetaGuardSeen, "M\t99999999\ta.txt\nbad line\nR\t5\tb.txt"));
  }
  // The clock moves to a value found in neither stored record, so the 1,234 expected below can
  // only come from the clock at reopening.
  h.clock().advance_ms(1'234);
  h.reopen();
  auto db = db::Db::open(h.db_path());
  ASSERT_TRUE(db);
  const auto recent = model::recent_load(*db);
  ASSERT_TRUE(recent);
  EXPECT_EQ(*recent,
            (std::vector<model::RecentChange>{{1'234, model::MassCategory::kDeleteUpload}}));
  EXPECT_EQ(**db->meta_get(db::kMetaGuardSeen), "M\t1234\ta.txt\nR\t1234\tb.txt");
}

TEST(EngineOpen, AMalformedSelectionOpensEmpty) {
  EngineHarness h;
  {
    auto db = db::Db::open(h.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->meta_set(db::kMetaSelective, "{non un elenco"));
  }
  h.reopen();
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Idle{}));
}

TEST(SetUserPaused, PausesAndResumesOnlyAUserPause) {
  struct Case {
    std::string name;
    EngineState before;
    bool on;
    EngineState after;
  };
  const EngineState user = EngineState::Paused{PauseReason::kUser};
  const EngineState quota = EngineState::Paused{PauseReason::kQuotaFull};
  const EngineState stopped = EngineState::Stopped{StopReason::NotEnabled{}};
  // A user pause replaces a quota pause, and lifting a user pause goes to Syncing, not back to the
  // earlier state. A stopped engine ignores the switch both ways.
  const std::vector<Case> cases = {
      {"on while idle", EngineState::Idle{}, true, user},
      {"on while paused for quota", quota, true, user},
      {"off while paused by the user", user, false, EngineState::Syncing{}},
      {"off while paused for quota", quota, false, quota},
      {"off while idle", EngineState::Idle{}, false, EngineState::Idle{}},
      {"on while stopped", stopped, true, stopped},
      {"off while stopped", stopped, false, stopped},
  };
  for (const auto& c : cases) {
    EngineHarness h;
    h.engine().set_state(c.before);
    h.engine().set_user_paused(c.on);
    EXPECT_EQ(h.engine().state(), c.after) << c.name;
  }
}

TEST(RetryUploadsNow, ResumesOnlyPausesForLackOfSpace) {
  struct Case {
    PauseReason reason;
    bool resumes;
  };
  const std::vector<Case> cases = {
      {PauseReason::kQuotaFull, true},
      {PauseReason::kStorageFull, true},
      {PauseReason::kSpaceNotConfigured, true},
      {PauseReason::kMassChangePending, false},
      {PauseReason::kUser, false},
      {PauseReason::kMaintenance, false},
  };
  for (const auto& c : cases) {
    EngineHarness h;
    const EngineState paused = EngineState::Paused{c.reason};
    h.engine().set_state(paused);
    h.engine().retry_uploads_now();
    EXPECT_EQ(h.engine().state(), c.resumes ? EngineState(EngineState::Syncing{}) : paused)
        << events::to_compact_json(c.reason);
  }
}

TEST(SetRights, CopiesTheRightsIntoTheConfiguration) {
  EngineHarness h;
  h.engine().set_rights({.delete_ = false, .move_ = true, .write = false});
  EXPECT_FALSE(h.engine().config().can_delete);
  EXPECT_TRUE(h.engine().config().can_move);
  EXPECT_FALSE(h.engine().config().can_write);
}

TEST(ForceRemoteSnapshot, DropsTheCursor) {
  EngineHarness h;
  // A new engine has no cursor, so one cycle must store it before there is anything to drop.
  h.sync();
  ASSERT_TRUE(*h.engine().remote_cursor());
  ASSERT_TRUE(h.engine().force_remote_snapshot());
  EXPECT_FALSE(*h.engine().remote_cursor());
  // With the cursor gone, the next cycle has to list everything again.
  EXPECT_TRUE(h.sync().full_resync);
}

TEST(Stop, IsPermanentAndEmitsOnce) {
  EngineHarness h;
  h.engine().stop(StopReason::ShareRevoked{});
  h.engine().stop(StopReason::ShareRevoked{});
  EXPECT_EQ(h.sink().of<EngineEvent::StateChanged>().size(), 1u);
  // The stopped engine still accepts a cycle, but the cycle only reports the stop reason and sends
  // the archive no call.
  EXPECT_EQ(h.sync().stopped, StopReason(StopReason::ShareRevoked{}));
  EXPECT_TRUE(h.archive().calls().empty());
}

}  // namespace
}  // namespace corvessa::engine::exec
