/*
 * Runs whole sync cycles on a local folder against a scripted server, and checks the returned
 * cycle, the engine's state, the events sent and the calls made. The harness owns all of these: a
 * test arranges files, queued answers or database rows, then asks for one cycle with sync or for
 * repeated ones with run. The sink and the call log add up over a test's cycles, so counts are
 * totals unless the sink was emptied. Time moves by hand through the harness clock where a wait
 * matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/db/meta.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/placements.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using events::EngineState;
using events::StopReason;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::testing::call::Account;

const EngineState kRootGone = EngineState::Stopped{StopReason::LocalRootUnavailable{}};

// Gives the announced states in order. Consecutive cycles that end in the same stop show up once,
// so the list tells transitions and not cycles.
std::vector<EngineState> states(EngineHarness& h) {
  std::vector<EngineState> out;
  for (const auto& change : h.sink().of<EngineEvent::StateChanged>()) out.push_back(change.state);
  return out;
}

// A cycle that gets as far as the server asks for the account once, so this count tells how many
// cycles did; one that ends earlier leaves it unchanged.
std::size_t accounts_asked(EngineHarness& h) { return h.archive().calls_of<Account>().size(); }

TEST(SyncOnce, FirstCycleCreatesTheStagingFolderAndListsTheTree) {
  EngineHarness h;
  const Cycle cycle = h.sync();
  EXPECT_FALSE(cycle.aborted);
  EXPECT_TRUE(cycle.full_resync);
  EXPECT_TRUE(std::filesystem::is_directory(h.at(".~sync-staging")));
  EXPECT_EQ(h.sink().of<EngineEvent::FullResync>().size(), 1u);
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Idle{}));
  // The star opens the result of the read; what is checked is that a cursor is stored, so that the
  // next cycle can ask for changes instead of the whole tree.
  EXPECT_TRUE(*h.engine().remote_cursor());

  const Cycle second = h.sync();
  EXPECT_FALSE(second.full_resync);
  // Still one event over both cycles: the second did not list the tree.
  EXPECT_EQ(h.sink().of<EngineEvent::FullResync>().size(), 1u);
}

TEST(SyncOnce, ACycleInBackOffMakesNoServerCall) {
  EngineHarness h;
  // A pushed answer serves one call. The wait of 10 s becomes 10'000 ms on the harness clock.
  h.archive().answers().account.push(
      ClientError::api(ApiError{.code = ErrorCode::kRateLimited, .retry_after_s = 10}));
  EXPECT_TRUE(h.sync().aborted);
  const std::size_t asked = accounts_asked(h);
  const auto calls = h.archive().calls().size();

  // One millisecond short of the 10'000, so the cycle must end before any call; the check below
  // covers every kind of call, not just the account's.
  h.clock().advance_ms(9'999);
  const Cycle waiting = h.sync();
  EXPECT_TRUE(waiting.aborted);
  EXPECT_EQ(h.archive().calls().size(), calls);

  // Exactly 10'000 ms have now passed, and that already ends the wait.
  h.clock().advance_ms(1);
  EXPECT_FALSE(h.sync().aborted);
  EXPECT_EQ(accounts_asked(h), asked + 1);
}

// The refusal is queued once, so the later cycles can report the stop only from what the engine
// remembers. Asking again would get a good answer and lift it.
TEST(SyncOnce, APermanentStopIsReportedEveryCycleWithoutAskingTheServer) {
  EngineHarness h;
  h.archive().answers().account.push(ClientError::api(ApiError{.code = ErrorCode::kDeviceRevoked}));
  h.sync();
  const std::size_t asked = accounts_asked(h);
  for (int i = 0; i < 2; ++i) {
    const Cycle cycle = h.sync();
    EXPECT_TRUE(cycle.aborted);
    EXPECT_EQ(cycle.stopped, StopReason(StopReason::DeviceRevoked{}));
  }
  EXPECT_EQ(accounts_asked(h), asked);
}

// The root, or the staging folder in it, made something the engine cannot
// work with; `undo` puts it right again.
struct BrokenRoot {
  std::string name;
  // Plain function pointers are enough, because the lambdas in the table capture nothing and get
  // the harness as their argument.
  void (*apply)(const EngineHarness&);
  void (*undo)(const EngineHarness&);
};

// A sibling of the root, so that a rename moves the folder itself with its contents. A copy put
// back in its place would be a different folder to the engine, and the recovery would not be the
// one meant here.
std::filesystem::path away(const EngineHarness& h) { return h.root() + ".via"; }

TEST(SyncOnce, AnUnusableRootStopsUntilItIsAFolderAgain) {
  // The root folder itself comes back (a drive mounted again): the engine
  // holds on to that folder, not to its path.
  const std::vector<BrokenRoot> cases = {
      {"root is a file",
       [](const EngineHarness& h) {
         // The real folder is moved aside first, which frees its name for the file and keeps it
         // for the undo step.
         std::filesystem::rename(h.root(), away(h));
         std::ofstream(h.root()) << "non una cartella";
       },
       [](const EngineHarness& h) {
         // The file has to go first: a folder cannot be renamed onto a regular file.
         std::filesystem::remove(h.root());
         std::filesystem::rename(away(h), h.root());
       }},
      {"root is missing",
       [](const EngineHarness& h) { std::filesystem::rename(h.root(), away(h)); },
       [](const EngineHarness& h) { std::filesystem::rename(away(h), h.root()); }},
      {"staging path is a file",
       [](const EngineHarness& h) {
         // The folder made by the first cycle must be gone before a file can be written under its
         // name.
         std::filesystem::remove_all(h.at(".~sync-staging"));
         h.write(".~sync-staging", "occupato");
       },
       [](const EngineHarness& h) { h.remove(".~sync-staging"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.sync();
    // Empties the events of the healthy first cycle, so that the list checked at the end begins
    // with the stop.
    h.sink().take();
    const std::size_t asked = accounts_asked(h);
    c.apply(h);

    // Two rounds show that the stop holds, while the list below expects a single event for both.
    for (int i = 0; i < 2; ++i) {
      const Cycle stopped = h.sync();
      EXPECT_TRUE(stopped.aborted);
      EXPECT_EQ(stopped.stopped, StopReason(StopReason::LocalRootUnavailable{}));
    }
    // The root is checked before the server is asked, so neither stopped cycle adds an account
    // call.
    EXPECT_EQ(accounts_asked(h), asked);

    c.undo(h);
    const Cycle recovered = h.sync();
    EXPECT_FALSE(recovered.aborted);
    EXPECT_FALSE(recovered.stopped);
    // In the staging case the undo step just removes the file, so the engine itself must have made
    // the folder again.
    EXPECT_TRUE(std::filesystem::is_directory(h.at(".~sync-staging")));
    EXPECT_EQ(states(h),
              (std::vector<EngineState>{kRootGone, EngineState::Syncing{}, EngineState::Idle{}}));
  }
}

TEST(SyncOnce, AnotherFolderInPlaceOfTheRootIsNeverSynchronised) {
  // An empty folder where the root was (an unmounted drive's mount point)
  // would otherwise read as every file deleted.
  EngineHarness h;
  h.write("tenuto.txt", "contenuto");
  h.sync();
  std::filesystem::rename(h.root(), away(h));
  // Same path, different folder: a check that the path exists and is a folder would pass here.
  std::filesystem::create_directory(h.root());
  for (int i = 0; i < 2; ++i) {
    const Cycle cycle = h.sync();
    EXPECT_TRUE(cycle.aborted);
    EXPECT_EQ(cycle.stopped, StopReason(StopReason::LocalRootUnavailable{}));
  }
  EXPECT_TRUE(std::filesystem::exists(away(h) / "tenuto.txt"));
}

TEST(SyncOnce, ARootWithoutItsMarkerChangesNothingUntilTheMarkerIsBack) {
  // The disk is not mounted when the program starts: the engine opens on the
  // empty mount point, where every file would read as deleted by the user.
  EngineHarness h;
  h.write("a.txt", "uno");
  h.write("b.txt", "due");
  h.run();
  ASSERT_TRUE(h.archive().find("a.txt"));
  std::filesystem::rename(h.root(), away(h));
  std::filesystem::create_directory(h.root());
  // The reopened engine starts on the empty folder and has no earlier one to compare it with, so
  // the missing marker is what must tell it from the real root.
  h.reopen();

  for (int i = 0; i < 2; ++i) {
    const Cycle cycle = h.sync();
    EXPECT_TRUE(cycle.aborted);
    EXPECT_EQ(cycle.stopped, StopReason(StopReason::LocalRootUnavailable{}));
  }
  // Looking at the stop reason is not enough: a deletion sent before the stop would still have
  // removed the files, so the trash calls and the server's tree are checked too.
  EXPECT_TRUE(h.archive().calls_of<protocol::testing::call::TrashNode>().empty());
  EXPECT_TRUE(h.archive().find("a.txt"));
  EXPECT_TRUE(h.archive().find("b.txt"));

  // The files are written anew with the old contents, in a folder that is itself new. The run must
  // match them with the known items by what they are, without trashing the old ones.
  h.write("a.txt", "uno");
  h.write("b.txt", "due");
  h.write(EngineHarness::kMarker, EngineHarness::kMarkerContent);
  const Cycle back = h.run();
  EXPECT_FALSE(back.stopped);
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Idle{}));
  EXPECT_TRUE(h.archive().calls_of<protocol::testing::call::TrashNode>().empty());
  EXPECT_TRUE(h.archive().find("a.txt"));
}

TEST(SyncOnce, ARootEmptiedMarkerAndAllIsNeverTakenForEveryFileDeleted) {
  EngineHarness h;
  h.mkdir("d");
  for (int i = 0; i < 10; ++i) h.write("d/f" + std::to_string(i), "x");
  h.run();
  ASSERT_TRUE(h.archive().find("d/f9"));
  // Here the root folder stays in place and its contents go, unlike the unmounted disk above. Ten
  // files and their folder would read as deleted if the scan were believed.
  h.remove(EngineHarness::kMarker);
  h.remove("d");
  h.reopen();
  EXPECT_EQ(h.sync().stopped, StopReason(StopReason::LocalRootUnavailable{}));
  EXPECT_TRUE(h.archive().calls_of<protocol::testing::call::TrashNode>().empty());
  EXPECT_TRUE(h.archive().find("d/f9"));
}

TEST(SyncOnce, AnEmptiedRootIsNeverTakenForDeletionsTheProtectionLetsThrough) {
  // Few enough files that the deletion protection alone would let every
  // deletion go to the server's trash.
  struct Case {
    std::string name;
    MassProtection protection;
  };
  // The rows differ in confirm_deletes alone; the marker check must come out the same either way.
  const std::vector<Case> cases = {
      {"whole tree", {.delete_threshold = 5, .burst_gap_ms = 30'000, .confirm_deletes = false}},
      {"burst", {.delete_threshold = 5, .burst_gap_ms = 30'000, .confirm_deletes = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineConfig config{.mass_protection = c.protection};
    EngineHarness h(config);
    for (int i = 0; i < 5; ++i) h.write("f" + std::to_string(i), "x");
    h.run();
    ASSERT_TRUE(h.archive().find("f4"));
    // Five deletions equal the threshold of 5, a number the protection still lets through, so the
    // missing marker is all that stands between them and the server.
    for (int i = 0; i < 5; ++i) h.remove("f" + std::to_string(i));
    h.remove(EngineHarness::kMarker);
    h.reopen(config);

    EXPECT_EQ(h.sync().stopped, StopReason(StopReason::LocalRootUnavailable{}));
    EXPECT_TRUE(h.archive().calls_of<protocol::testing::call::TrashNode>().empty());
    EXPECT_TRUE(h.archive().find("f4"));
  }
}

TEST(SyncOnce, AMarkerOfAnotherFolderCountsAsNone) {
  EngineHarness h;
  h.write("a.txt", "uno");
  h.run();
  // The marker file exists but holds other content, so finding its name is not enough: the content
  // must match as well.
  h.write(EngineHarness::kMarker, "altro@example.com");
  // Gives a cycle that wrongly went on something to delete; without this the last check would pass
  // whatever the engine did.
  h.remove("a.txt");
  EXPECT_EQ(h.sync().stopped, StopReason(StopReason::LocalRootUnavailable{}));
  EXPECT_TRUE(h.archive().find("a.txt"));
}

TEST(SyncOnce, ANewRootIdIsAFirstContactThatDeletesNothing) {
  EngineHarness h;
  h.write("a.txt", "uno");
  h.mkdir("d");
  h.write("d/b.txt", "due");
  h.archive().put_file("c.txt", "tre");
  h.run();
  // Everything must be in step first, or a transfer still open could be mistaken for an effect of
  // the new root.
  ASSERT_TRUE(h.in_step());
  const std::size_t items = h.remote().size();

  h.archive().replace_root(protocol::NodeId("radice-nuova"));
  // One real change beside the new root: the run must upload this file and leave the known items
  // as they are.
  h.write("e.txt", "nuovo");
  h.run();
  EXPECT_TRUE(h.archive().calls_of<protocol::testing::call::TrashNode>().empty());
  // An item reported as deleted would also give away a deletion that made no trash call.
  for (const auto& synced : h.sink().of<EngineEvent::ItemSynced>()) {
    EXPECT_NE(synced.action, events::SyncAction::kDeleted) << synced.path;
  }
  EXPECT_TRUE(h.in_step());
  // The count is exact: the old items plus e.txt. A higher one would mean that known items were
  // uploaded again as new.
  EXPECT_EQ(h.remote().size(), items + 1);
  // Every known node hangs from the new root again.
  db::Db db = h.open_db();
  const auto base = model::base_load(db);
  ASSERT_TRUE(base.has_value());
  for (const auto& [node, row] : *base) {
    // b.txt lies inside d, so its parent is that folder; the other rows are top-level items and
    // must name the new root.
    if (row.name != "b.txt") {
      EXPECT_EQ(row.parent_id.text(), "radice-nuova") << row.name;
    }
  }
}

TEST(SyncOnce, AFolderMovedWhereTheScanCannotReadIsNotDeleted) {
  EngineHarness h;
  h.mkdir("docs");
  h.write("docs/a.txt", "uno");
  h.mkdir("chiusa");
  h.run();
  ASSERT_TRUE(h.archive().find("docs/a.txt"));

  // The folder leaves its old place and lands where the scan is then kept from looking: missing on
  // one path, unseen on the other. Taking the first half alone would trash it.
  h.rename("docs", "chiusa/docs");
  h.fs_hooks().unreadable.insert(platform::RelPath::parse("chiusa"));
  const Cycle waiting = h.run();
  // The doubt is counted as a wait, so the cycle does not pass for finished, and the server keeps
  // the old path meanwhile.
  EXPECT_GT(waiting.deferred, 0u);
  EXPECT_TRUE(h.archive().calls_of<protocol::testing::call::TrashNode>().empty());
  EXPECT_EQ(h.archive().content("docs/a.txt"), "uno");

  // Readable again: the move is followed, nothing is deleted.
  h.fs_hooks().unreadable.clear();
  h.run();
  EXPECT_TRUE(h.archive().calls_of<protocol::testing::call::TrashNode>().empty());
  EXPECT_EQ(h.archive().content("chiusa/docs/a.txt"), "uno");
  EXPECT_TRUE(h.in_step());
}

TEST(SyncOnce, SyncDisabledStopsUntilEnabled) {
  EngineHarness h;
  h.archive().set_sync_enabled(false);
  const Cycle off = h.sync();
  EXPECT_TRUE(off.aborted);
  EXPECT_EQ(off.stopped, StopReason(StopReason::NotEnabled{}));

  // Unlike a revoked device, this stop must not keep the next cycle from asking the server, or the
  // change would go unnoticed.
  h.archive().set_sync_enabled(true);
  const Cycle on = h.sync();
  EXPECT_FALSE(on.stopped);
  EXPECT_EQ(states(h), (std::vector<EngineState>{EngineState::Stopped{StopReason::NotEnabled{}},
                                                 EngineState::Syncing{}, EngineState::Idle{}}));
}

TEST(SyncOnce, AnUnmappedServerErrorOfTheAccountStopsWithItsDetails) {
  EngineHarness h;
  ApiError error{.code = ErrorCode::kUnknown, .message = "Qualcosa non va"};
  // The code says just that the error is unknown, so the raw code, the status and the message must
  // all reach the stop reason unchanged.
  error.set_raw_code("strano");
  error.set_http_status(418);
  h.archive().answers().account.push(ClientError::api(error));
  const Cycle cycle = h.sync();
  EXPECT_TRUE(cycle.aborted);
  EXPECT_EQ(cycle.stopped, StopReason(StopReason::ServerError{.code = ErrorCode::kUnknown,
                                                              .raw_code = "strano",
                                                              .http_status = 418,
                                                              .message = "Qualcosa non va"}));
  // A transient stop: the next good account check lifts it.
  EXPECT_FALSE(h.sync().stopped);
}

// A network error ends it quietly too, but offline (see shown_state_test).
TEST(SyncOnce, PassingAccountErrorsEndTheCycleQuietly) {
  // A malformed answer, an internal error and a code that does not belong to an account call: none
  // of them is a reason to stop or to back off.
  for (const ClientError& error :
       {ClientError::protocol("strano"), ClientError::api(ApiError{.code = ErrorCode::kInternal}),
        ClientError::api(ApiError{.code = ErrorCode::kFileNotAvailable})}) {
    SCOPED_TRACE(protocol::to_string(error));
    EngineHarness h;
    h.archive().answers().account.push(error);
    const Cycle cycle = h.sync();
    EXPECT_FALSE(cycle.aborted);
    EXPECT_FALSE(cycle.stopped);
    // A first cycle that gets past the account check lists the whole tree, so false here shows
    // that this one ended before the refresh.
    EXPECT_FALSE(cycle.full_resync);
    EXPECT_EQ(h.engine().state(), EngineState(EngineState::Idle{}));
  }
}

TEST(SyncOnce, RepeatedNetworkErrorsGiveOfflineAndTheNextCycleRecovers) {
  EngineHarness h;
  h.sync();
  // The account check passes; the refresh fails, and the cycle ends at the
  // first network error, so offline needs three failing calls in one cycle.
  Cycle cycle;
  // The errors are reported straight to the engine on a cycle made by hand, which gets all three
  // into one cycle.
  for (int i = 0; i < 3; ++i) h.engine().on_api_error(ClientError::network("giù"), cycle);
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Offline{}));
  // The clock has not moved, so going offline imposed no wait on the next cycle.
  EXPECT_FALSE(h.sync().aborted);
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Idle{}));
}

TEST(SyncOnce, AnExpiredCursorListsTheTreeAgain) {
  EngineHarness h;
  h.sync();
  // The cursor kept from the first cycle is now refused, and the engine must fall back to a full
  // listing rather than fail: one event for each cycle, two in all.
  h.archive().expire_cursors();
  EXPECT_TRUE(h.sync().full_resync);
  EXPECT_EQ(h.sink().of<EngineEvent::FullResync>().size(), 2u);
}

TEST(SyncOnce, StoresTheRootIdAndAnnouncesTheQuotaOnce) {
  EngineHarness h;
  h.sync();
  h.sync();
  // Both cycles learned the same quota, and an unchanged one is not announced again.
  EXPECT_EQ(h.sink().of<EngineEvent::QuotaUpdated>().size(), 1u);
  h.archive().set_quota_total(1'000);
  h.sync();
  EXPECT_EQ(h.sink().of<EngineEvent::QuotaUpdated>().size(), 2u);
}

TEST(RunUntilIdle, ZeroCyclesRunsNone) {
  EngineHarness h;
  // With no cycle run, the result is an empty record: nothing aborted, nothing planned and no call
  // made.
  const Cycle cycle = h.run(0);
  EXPECT_FALSE(cycle.aborted);
  EXPECT_EQ(cycle.planned, 0u);
  EXPECT_TRUE(h.archive().calls().empty());
}

TEST(RunUntilIdle, StopsOnceACycleWithoutProgressRepeatsTheOneBefore) {
  EngineHarness h;
  // A file the server is still scanning stays for a later round.
  h.archive().put_file("a.txt", "uno");
  h.archive().set_status("a.txt", protocol::AvailabilityStatus::kScanning);
  // 50 is just a ceiling. The first cycle leaves the file waiting, the second finds the same and
  // gets nothing done, so the run ends after two account calls.
  h.run(50);
  EXPECT_EQ(accounts_asked(h), 2u);
}

TEST(RunUntilIdle, AFailureWithoutARetryTimeIsTriedAgainInTheSameRun) {
  struct Case {
    std::string name;
    // The rows capture the refusal helper, so a plain function pointer would not do here.
    std::function<void(EngineHarness&)> arrange;
  };
  const auto refusal = [](ErrorCode code) { return ClientError::api(ApiError{.code = code}); };
  const std::vector<Case> cases = {
      {"a commit refused for its hash",
       [&](EngineHarness& h) {
         h.write("a.txt", "uno");
         h.archive().answers().commit_upload.push(refusal(ErrorCode::kHashMismatch));
       }},
      {"a download answered with another revision",
       [&](EngineHarness& h) {
         h.archive().put_file("a.txt", "uno");
         h.archive().answers().download.push(refusal(ErrorCode::kConflict));
       }},
      {"an upload session that expired",
       [&](EngineHarness& h) {
         h.write("a.txt", "uno");
         h.archive().answers().upload_chunk.push(refusal(ErrorCode::kUploadNotFound));
       }},
      {"an upload session the server no longer finds",
       [&](EngineHarness& h) {
         // The general code must lead to the same recovery as the specific one in the row above: a
         // new upload session, and not an item given up.
         h.write("a.txt", "uno");
         h.archive().answers().upload_chunk.push(refusal(ErrorCode::kNotFound));
       }},
  };
  for (const auto& c : cases) {
    // One worker runs the transfers in turn and four let them overlap; the retry must not depend
    // on either.
    for (std::size_t workers : {1u, 4u}) {
      EngineHarness h(EngineConfig{.workers = workers});
      c.arrange(h);
      // The clock stands still during the run, so an item given a retry time would stay behind and
      // the sides would not be in step. The refusal is queued once, so the second try succeeds.
      h.run(50);
      EXPECT_TRUE(h.in_step()) << c.name << ", workers " << workers;
      EXPECT_EQ(h.engine().state(), EngineState(EngineState::Idle{}))
          << c.name << ", workers " << workers;
    }
  }
}

TEST(RunUntilIdle, APlanThatCannotProgressEndsWhenItRepeats) {
  EngineHarness h;
  h.write("a.txt", "uno");
  // Unlike a pushed answer, this one serves every commit, so no retry can succeed.
  h.archive().answers().commit_upload.answer_with([](const auto&) {
    return std::optional(std::expected<protocol::Entry, ClientError>(
        std::unexpect, ClientError::api(ApiError{.code = ErrorCode::kHashMismatch})));
  });
  const Cycle last = h.run(50);
  // The first cycle fails and the second plans and fails the same way. That repeat ends the run
  // after two commits, far from the ceiling of 50.
  EXPECT_EQ(h.archive().calls_of<protocol::testing::call::CommitUpload>().size(), 2u);
  EXPECT_EQ(last.done, 0u);
  // The upload is still owed, so the engine must not claim to be idle.
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Syncing{}));
}

TEST(RunUntilIdle, StopsAtAnAbort) {
  EngineHarness h;
  h.archive().answers().account.push(ClientError::api(ApiError{.code = ErrorCode::kMaintenance}));
  EXPECT_TRUE(h.run(50).aborted);
  EXPECT_EQ(accounts_asked(h), 1u);
  // The answer names no wait of its own, so the 30'000 ms come from the engine.
  EXPECT_EQ(h.engine().retry_wait_ms(), 30'000u);
}

TEST(ForgetExcluded, ForgetsKnownNodesThatTheExclusionsNowMatch) {
  EngineHarness h;
  // A node that exists on both sides, so that only the exclusions could
  // make the cycle forget it.
  const std::string keep = h.archive().put_file("keep.txt", "tieni").id.text();
  h.write("keep.txt", "tieni");
  h.sync();
  {
    // The block ends this database handle's life before the engine runs its next cycle.
    auto db = db::Db::open(h.db_path());
    ASSERT_TRUE(db);
    const auto row = [](std::string id, std::string parent, std::string name,
                        protocol::NodeKind kind) {
      return model::BaseRow{.node_id = protocol::NodeId(id),
                            .parent_id = protocol::NodeId(parent),
                            .name = name,
                            .local_name = name,
                            .kind = kind};
    };
    const std::string root = h.archive().root_id().text();
    // The rows go straight into the base, without any file behind them. The folder hangs from the
    // root and out.bin from the folder, so that the parent's exclusion has something beneath it to
    // reach.
    ASSERT_TRUE(model::base_upsert(*db, row("d", root, "build", protocol::NodeKind::kFolder)));
    ASSERT_TRUE(model::base_upsert(*db, row("f", "d", "out.bin", protocol::NodeKind::kFile)));
    ASSERT_TRUE(model::base_upsert(*db, row(keep, root, "keep.txt", protocol::NodeKind::kFile)));
  }
  // The pattern names the folder alone; out.bin matches by lying inside it. Of the three rows,
  // just keep.txt may remain.
  h.engine().set_protection(std::nullopt, false, Exclusions({"build/"}));
  Cycle cycle = h.sync();
  EXPECT_EQ(cycle.base.size(), 1u);
  EXPECT_TRUE(cycle.base.contains(protocol::NodeId(keep)));
  EXPECT_FALSE(*h.engine().is_fresh());
}

TEST(SyncOnce, KeepsOnlyPlacementsOfDownloadsNotYetRecorded) {
  EngineHarness h;
  const std::string placed = h.archive().put_file("placed.txt", "uno").id.text();
  const std::string recorded = h.archive().put_file("recorded.txt", "due").id.text();
  // Not downloadable yet, so that its placement stays unrecorded.
  h.archive().set_status("placed.txt", protocol::AvailabilityStatus::kScanning);
  h.sync();
  {
    auto db = db::Db::open(h.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(model::base_upsert(*db, model::BaseRow{.node_id = protocol::NodeId(recorded),
                                                       .parent_id = h.archive().root_id(),
                                                       .name = "recorded.txt",
                                                       .local_name = "recorded.txt"}));
    const char* insert = "INSERT INTO placements(node_id,file_id) VALUES(?1,?2)";
    // Three fates: the first node has no base row yet and keeps its placement, the second is
    // already recorded, and the third is an id the server does not list.
    ASSERT_TRUE(db->execute(insert, placed, 1));
    ASSERT_TRUE(db->execute(insert, recorded, 2));
    ASSERT_TRUE(db->execute(insert, std::string("gone"), 3));
  }
  h.sync();
  auto db = db::Db::open(h.db_path());
  ASSERT_TRUE(db);
  // The loaded map is keyed by the file id, the second column of the insert, so the surviving
  // entry reads 1 first and then its node.
  EXPECT_EQ(*model::placement_load(*db), (model::PlacementMap{{1, protocol::NodeId(placed)}}));
}

TEST(SyncOnce, HandsPendingJournalEntriesToThePlanner) {
  EngineHarness h;
  // The upload's file is still the journalled one, so its replay goes as
  // far as the server.
  h.mkdir("nuova");
  h.write("nuova/a.txt", "a");
  struct stat local {};
  ASSERT_EQ(::stat(h.at("nuova/a.txt").c_str(), &local), 0);
  // The inode number serves as the file id, here and in the set checked at the end.
  const std::uint64_t file_id = local.st_ino;
  const std::uint8_t content[] = {'a'};
  const auto hash = protocol::ContentHash::of(content);
  {
    auto db = db::Db::open(h.db_path());
    ASSERT_TRUE(db);
    const auto add = [&](db::OpKind op) { ASSERT_TRUE(db::op_insert(*db, "k", op)); };
    add({db::OpKind::CreateFolder{.local_path = "nuova", .parent = protocol::NodeId("0")}});
    // Size, inode and modification time repeat what the disk reports, since a file that differs
    // would not count as the journalled one. The time is in nanoseconds: 2 s and 5 ns give
    // 2'000'000'005, and the cast makes the product 64 bits wide.
    add({db::OpKind::Upload{
        .local_path = "nuova/a.txt",
        .target = {protocol::CommitTarget::NewFile{protocol::NodeId("0"), "a"}},
        .size = 1,
        .sha256 = hash,
        .stat = {.file_id = file_id,
                 .size = 1,
                 .mtime_ns = static_cast<std::int64_t>(local.st_mtim.tv_sec) * 1'000'000'000 +
                             local.st_mtim.tv_nsec}}});
    // A move and a trash name a node and no local path, so they can show up in the node set alone.
    add({db::OpKind::Move{.node = protocol::NodeId("m")}});
    add({db::OpKind::Trash{.node = protocol::NodeId("t")}});
  }
  // Answers that mean "later" leave every entry in the journal.
  const auto later = protocol::ClientError::api({.code = protocol::ErrorCode::kInternal});
  // One refusal for each of the four entries; an entry that got a good answer would be finished
  // and leave the journal.
  h.archive().answers().create_folder.push(later);
  h.archive().answers().move_node.push(later);
  h.archive().answers().trash_node.push(later);
  h.archive().answers().upload_create.push(later);
  const Cycle cycle = h.sync();
  // The folder and the upload give the paths; the file id and the hash come from the upload alone.
  EXPECT_EQ(cycle.journal_paths, (std::set<std::string>{"nuova", "nuova/a.txt"}));
  EXPECT_EQ(cycle.journal_file_ids, (std::set<std::uint64_t>{file_id}));
  EXPECT_EQ(cycle.journal_hashes, (std::set<protocol::ContentHash>{hash}));
  // The parent "0" of the first two entries is not in the set: just the nodes acted upon count,
  // not those that are merely referred to.
  EXPECT_EQ(cycle.journal_nodes,
            (std::set<protocol::NodeId>{protocol::NodeId("m"), protocol::NodeId("t")}));
}

}  // namespace
}  // namespace corvessa::engine::exec
