// What the engine tells the user about its work while the work goes on:
// the state and the transfer counts, not only at the end of a cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using events::EngineState;
using events::PauseReason;
using protocol::ClientError;

const EngineState kIdle = EngineState::Idle{};
const EngineState kSyncing = EngineState::Syncing{};
const EngineState kOffline = EngineState::Offline{};
const EngineState kDiskFull = EngineState::Paused{PauseReason::kDiskFull};

// Where in the recorded events the first one of a kind is; the end when none.
template <class E>
std::size_t first_of(const std::vector<EngineEvent>& events) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].get_if<E>() != nullptr) return i;
  }
  // With five events and none of this kind the result is 5, larger than any index found, so
  // callers can compare positions with a plain less-than.
  return events.size();
}

// The worker count is the one thing that varies: the same counts must be told with one worker and
// with four.
struct Transfers {
  std::string name;
  std::size_t workers;
};

class TransfersShown : public ::testing::TestWithParam<Transfers> {};

TEST_P(TransfersShown, AsSyncingWithCountsThatFallToNothing) {
  EngineHarness h(EngineConfig{.workers = GetParam().workers});
  h.sync();
  // Drops the events of the first, empty cycle so that the checks below see those of the transfers
  // alone.
  h.sink().take();
  std::uint64_t bytes = 0;
  for (int i = 0; i < 6; ++i) {
    const std::string content(100 + i, 'x');
    h.write("f" + std::to_string(i) + ".txt", content);
    h.archive().put_file("r" + std::to_string(i) + ".txt", content);
    // Each size counts twice, once for the upload and once for the download: 100 to 105 add up to
    // 615, so the total ends at 1230.
    bytes += 2 * content.size();
  }
  // Time passes while the files go, so the counts are told on the way.
  h.fs_hooks().after_metadata = [&](const platform::RelPath&) { h.clock().advance_ms(100); };

  // One cycle and not a full run: the engine is still Syncing when it ends, and a return to Idle
  // would add a second state to the list checked below.
  h.sync();
  const std::vector<EngineEvent> events = h.sink().take();
  EXPECT_LT(first_of<EngineEvent::StateChanged>(events), first_of<EngineEvent::ItemSynced>(events));

  std::vector<EngineEvent::Progress> told;
  std::vector<EngineState> states;
  for (const EngineEvent& event : events) {
    if (const auto* p = event.get_if<EngineEvent::Progress>()) told.push_back(*p);
    if (const auto* s = event.get_if<EngineEvent::StateChanged>()) states.push_back(s->state);
  }
  // Syncing before the first file went, and after the work the next cycle
  // confirms.
  EXPECT_EQ(states, std::vector<EngineState>{kSyncing});
  // The opening count, the closing count and at least one told while the files were still going.
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(
      told.front(),
      (EngineEvent::Progress{
          .pending_uploads = 6, .pending_downloads = 6, .bytes_done = 0, .bytes_total = bytes}));
  EXPECT_EQ(told.back(), (EngineEvent::Progress{.pending_uploads = 0,
                                                .pending_downloads = 0,
                                                .bytes_done = bytes,
                                                .bytes_total = bytes}));
  for (std::size_t i = 1; i < told.size(); ++i) {
    // The two kinds are added together, so the check holds whichever direction happens to finish a
    // file first.
    const std::uint64_t before = told[i - 1].pending_uploads + told[i - 1].pending_downloads;
    const std::uint64_t now = told[i].pending_uploads + told[i].pending_downloads;
    // Strictly fewer each time, so the same count may not be told twice, while the bytes below may
    // stay level between two events.
    EXPECT_LT(now, before) << "event " << i;
    EXPECT_GE(told[i].bytes_done, told[i - 1].bytes_done) << "event " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, TransfersShown,
                         ::testing::Values(Transfers{"Inline", 1}, Transfers{"OnWorkers", 4}),
                         [](const auto& info) { return info.param.name; });

TEST(ShownState, ACycleWithNothingToTransferTellsNoCountsAndStaysIdle) {
  EngineHarness h;
  h.sync();
  h.sink().take();
  h.sync();
  EXPECT_TRUE(h.sink().of<EngineEvent::StateChanged>().empty());
  // Comparing whole lists asks for exactly one event, with every count at zero.
  EXPECT_EQ(h.sink().of<EngineEvent::Progress>(),
            std::vector<EngineEvent::Progress>{EngineEvent::Progress{}});
}

TEST(ShownState, TheArchiveUnreachableAtTheFirstCallIsOfflineUntilItAnswers) {
  EngineHarness h;
  h.sync();
  h.write("waiting.txt", "uno");
  // The failure is queued for the account request and is used up by the next cycle, so the run
  // further down reaches the archive again.
  h.archive().answers().account.push(ClientError::network("giù"));
  const Cycle cycle = h.sync();
  // Being unreachable ends the cycle in the ordinary way: it is counted as a network error and
  // shown as Offline, not as an abort.
  EXPECT_FALSE(cycle.aborted);
  EXPECT_EQ(cycle.network_errors, 1u);
  EXPECT_EQ(h.engine().state(), kOffline);

  h.run();
  EXPECT_EQ(h.engine().state(), kIdle);
  EXPECT_TRUE(h.remote().contains("waiting.txt"));
}

TEST(ShownState, AFullDiskPausesNamesTheUsersFileAndResumesByItselfOnceFreed) {
  EngineHarness h;
  h.sync();
  // The content is 9 bytes long, which is the figure the error has to name as needed.
  h.archive().put_file("big.txt", "contenuto");
  h.fs_hooks().disk_full = true;

  h.sync();
  EXPECT_EQ(h.engine().state(), kDiskFull);
  const auto errors = h.sink().of<EngineEvent::ItemError>();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().path, "big.txt");
  // The room it needs is its size.
  EXPECT_EQ(errors.back().error, events::ItemErrorCode(events::ItemErrorCode::LocalFs{
                                     .kind = platform::FsErrorKind::kNoSpace,
                                     .needed = std::string("contenuto").size()}));

  // Still waiting: the state stays and no retry is due yet.
  h.sync();
  EXPECT_EQ(h.engine().state(), kDiskFull);
  // The clock has not moved since the failure, so the item's retry time still lies ahead.
  EXPECT_FALSE(h.engine().item_retry_due());

  h.fs_hooks().disk_full = false;
  // Freeing the disk does not make the retry due; the passing of time does. One base interval has
  // to be enough, so the idle cycle above must not have pushed the retry further away.
  h.clock().advance_ms(h.engine().config().retry_base_ms);
  EXPECT_TRUE(h.engine().item_retry_due());
  h.run();
  EXPECT_EQ(h.engine().state(), kIdle);
  EXPECT_TRUE(h.local().contains("big.txt"));
}

TEST(ShownState, AFullDiskIsNoMissingFolderWhenTheStagingFolderCannotBeMade) {
  EngineHarness h;
  // The disk is full from the very first cycle, before a staging folder exists, so the failure
  // hits the cycle itself and not one item.
  h.fs_hooks().disk_full = true;
  EXPECT_TRUE(h.sync().aborted);
  EXPECT_EQ(h.engine().state(), kDiskFull);

  h.fs_hooks().disk_full = false;
  // No clock advance is needed here, unlike after a failed item: the next cycle simply tries the
  // folder again.
  h.sync();
  EXPECT_EQ(h.engine().state(), kIdle);
}

TEST(ShownState, ALocalChangeMakesAnIdleEngineSyncingAtOnce) {
  EngineHarness h;
  h.sync();
  h.sink().take();
  h.engine().local_change_seen();
  EXPECT_EQ(h.engine().state(), kSyncing);
  // One event for one call: local_change_seen goes through set_state, which tells the sink of each
  // real change once.
  EXPECT_EQ(h.sink().of<EngineEvent::StateChanged>().size(), 1u);

  // Any other state says more than a change on the way.
  h.engine().set_user_paused(true);
  h.engine().local_change_seen();
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Paused{PauseReason::kUser}));
}

}  // namespace
}  // namespace corvessa::engine::exec
