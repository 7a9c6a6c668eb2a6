/*
 * Runs whole rounds over an in-memory archive and a real temporary folder, and checks what each
 * leaves on disk, in the fleet and in the shared snapshot. Scripted server answers are set up
 * first, then the round runs, then its end value and its traces are compared. The fixture pushes
 * all timed work far ahead, so a round does only what the test has given it a reason to do. The
 * cases cover failed probes, a space being evicted, a disk that goes away and a pause.
 */
#include "service/fleet/service_round.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/testing/memory_archive.h"
#include "service/fleet/reserved_names.h"
#include "service/layout/naming.h"
#include "service/space_api.h"
#include "service/testing/space_fleet.h"

namespace corvessa::service::fleet {
namespace {

using engine::testing::MemoryArchive;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
using testing::listed_space;

// 2^60 ms lies far beyond the monotonic 1000 that round() passes, so a deadline set to it is never
// due in these tests.
constexpr std::uint64_t kFar = std::uint64_t{1} << 60;

// Wall-clock time, unlike the monotonic instants of the round, because the name of a set-aside
// folder carries today's date.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// An answer that came from the server, as opposed to ClientError::network, where no answer came at
// all.
ClientError server_error(ErrorCode code, std::optional<std::uint64_t> retry_after_s = {}) {
  return ClientError::api(ApiError{.code = code, .retry_after_s = retry_after_s});
}

// Holds the context and state that successive rounds of one test share. GoogleTest builds a new
// fixture for each test, so no state passes from one test to the next.
class ServiceRoundTest : public testing::SpaceFleetTest {
 protected:
  // A round between two others: nothing is due but what the test makes due.
  RoundEnd round() {
    // Cleared on every call, so that a second round in the same test starts without a sweep as
    // well.
    state.loop.sweep = false;
    return run_round(fleet(), state, context, LoopNow{.monotonic_ms = 1000, .unix_ms = now_ms()});
  }

  // The context keeps references to these three, so they are members that live as long as it does.
  LoopTiming timing;
  LogoOwner owner;
  LogoFetch fetch;
  RoundContext context{.client = nullptr, .timing = timing, .owner = owner, .fetch = fetch};
  RoundState state{
      .account = {.next_at_ms = kFar}, .next_full_scan_ms = kFar, .daily_deadline_ms = kFar};
};

TEST_F(ServiceRoundTest, ARateLimitedCursorProbeFailsTheRoundWithoutRunningEngines) {
  // Gives the engine something to download; without it the missing file below would prove nothing.
  setup.archive->put_file("nuovo.txt", "dal server");
  setup.archive->answers().latest_cursor.push(server_error(ErrorCode::kRateLimited, 30));

  // The 30 seconds of the server's answer must reach the loop unchanged.
  EXPECT_EQ(round(), RoundEnd(RoundOutcome(RoundFailed{.retry_after_s = 30})));
  EXPECT_FALSE(setup.dir.exists("radice/nuovo.txt"));
}

TEST_F(ServiceRoundTest, AnArchiveOutOfReachShowsTheFileWaitingAsOffline) {
  setup.dir.write("radice/in-attesa.txt", "da caricare");
  // Both the cursor probe and the account read fail, so nothing in the round reaches the server.
  setup.archive->answers().latest_cursor.push(ClientError::network("giù"));
  setup.archive->answers().account.push(ClientError::network("giù"));

  EXPECT_EQ(round(), RoundEnd(RoundOutcome(RoundFailed{})));
  EXPECT_EQ(fleet().main.state(),
            engine::events::EngineState(engine::events::EngineState::Offline{}));
}

TEST_F(ServiceRoundTest, AnEvictingSpaceWithUnsynchronisedFilesIsSetAsideNotDeleted) {
  open_space(listed_space("7", "Team"));
  // Written locally and never uploaded, so this is the only copy.
  setup.dir.write("radice/Spazi di lavoro/Team/bozza.txt", "mai caricata");
  fleet().layout.evicting.insert("7");

  // Later checks make sense only if the round was neither held nor cut short by a wipe.
  ASSERT_TRUE(std::holds_alternative<RoundOutcome>(round()));

  const std::string aside = std::string(kAside) + "/Team (" + layout::today(now_ms()) + ")";
  EXPECT_EQ(setup.dir.read("radice/" + aside + "/bozza.txt"), "mai caricata");
  EXPECT_FALSE(setup.dir.exists("radice/Spazi di lavoro/Team"));
  EXPECT_FALSE(fleet().spaces.contains("7"));
  EXPECT_TRUE(fleet().layout.evicting.empty());
}

TEST_F(ServiceRoundTest, AShareAndTheBackupCopyOnAnUnmountedDiskAreKept) {
  // Shared, so that the folder's root id and the client handed out below belong to the same
  // archive.
  auto backups = std::make_shared<MemoryArchive>();
  backups->put_file("sito.tar", "backup");
  using Client = protocol::SyncApi::Result<std::unique_ptr<protocol::SyncApi>>;
  setup.archive->answers().shared.answer_with([](const protocol::testing::call::Shared&) {
    return std::optional<Client>(std::make_unique<MemoryArchive>());
  });
  setup.archive->answers().plesk_backup.answer_with(
      [&](const protocol::testing::call::PleskBackup&) {
        return std::optional<Client>(std::make_unique<SpaceApi>("1", backups));
      });
  protocol::SharedFolder share;
  share.id = "9";
  share.name = "Report";
  share.owner.display_name = "Ufficio";
  // Cursors the engines never store: both have news in every round.
  share.cursor = protocol::Cursor("altro");
  protocol::PleskBackupFolder folder;
  folder.id = "p1";
  folder.size = 6;
  folder.root_id = backups->root_id();
  folder.cursor = protocol::Cursor("altro");
  // ensure_share does not look at the selection; it is set here to see that it survives the
  // unmount.
  fleet().shares_layout.selected.insert("9");
  fleet().ensure_share(share);
  fleet().ensure_plesk(folder);
  ASSERT_TRUE(fleet().shares.contains("9"));
  ASSERT_TRUE(fleet().plesk.has_value());
  // The personal perimeter is in step, so that only the two engines have news.
  ASSERT_TRUE(std::holds_alternative<RoundOutcome>(round()));
  // The backup was really downloaded, so there is a local copy to lose when the disk goes.
  ASSERT_TRUE(setup.dir.exists("radice/Backup Plesk/sito.tar"));
  // Drops what the setup reported, so that the check for no notices covers only the unmounted
  // round.
  setup.heard.clear();

  setup.unmount_root();
  EXPECT_EQ(round(), RoundEnd(RoundOutcome(RoundOk{})));

  EXPECT_TRUE(setup.notices().empty());
  EXPECT_TRUE(fleet().shares_layout.selected.contains("9"));
  EXPECT_TRUE(fleet().shares_layout.folders.contains("9"));
  // remove_share with kFolderRemoved would have deleted this database, so its presence shows that
  // the missing folder was not taken for a deletion.
  EXPECT_TRUE(setup.dir.exists("dati/stati/0123456789abcdef/condivisi/9.db"));
  EXPECT_EQ(fleet().plesk_layout.folder_name, "Backup Plesk");
  EXPECT_TRUE(fleet().shares.contains("9"));
  EXPECT_TRUE(fleet().plesk.has_value());
  // Still kept out of the personal archive.
  EXPECT_TRUE(is_reserved(*fleet().rules, *fleet().reserved, "Backup Plesk"));
  setup.remount_root();
}

TEST_F(ServiceRoundTest, APausedRoundOnlyRefreshesTheSnapshot) {
  setup.archive->put_file("nuovo.txt", "dal server");
  state.paused = true;
  state.loop.sweep = true;

  // Called directly, since round() would clear the sweep flag that this test sets to show that a
  // pause wins over it.
  EXPECT_EQ(run_round(fleet(), state, context, LoopNow{.monotonic_ms = 1000}),
            RoundEnd(RoundHeld{}));
  EXPECT_FALSE(setup.dir.exists("radice/nuovo.txt"));
  EXPECT_TRUE(setup.shared->update([](const Shared& s) { return s.status.paused; }));
}

}  // namespace
}  // namespace corvessa::service::fleet
