/*
 * Drives a fleet's read-only local copy of the backup folder through opening, refusal for lack of
 * space, removal and setting aside. The fixture opens a Fleet whose archive answers each backup
 * request from a second in-memory archive holding one small file. The tests call ensure_plesk,
 * remove_plesk and their companions directly, then compare four traces that must agree: the folder
 * on disk, its state database, the saved layout and the notices and log lines produced. Most begin
 * with open_copy, which leaves a synchronised copy and an empty event list.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/testing/memory_archive.h"
#include "platform/disk.h"
#include "service/fleet/account_refresh.h"
#include "service/fleet/fleet.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/layout/plesk_folder.h"
#include "service/space_api.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::fleet {
namespace {

using protocol::testing::call::PleskBackup;
using testing::FleetSetup;

constexpr std::uint64_t kGiB = 1'073'741'824;

class FleetPleskTest : public ::testing::Test {
 protected:
  // Failures here are EXPECT, because the fatal ASSERT macros return from the function and cannot
  // be used in a constructor.
  FleetPleskTest() {
    setup.mark_root();
    backups->put_file("2026/sito.tar", "backup del sito");
    // Each opening of the copy gets a new SpaceApi over the same archive, so a copy closed and
    // opened again finds the same files.
    setup.archive->answers().plesk_backup.answer_with([this](const PleskBackup&) {
      using Answer = protocol::SyncApi::Result<std::unique_ptr<protocol::SyncApi>>;
      return std::optional<Answer>(std::make_unique<SpaceApi>("1", backups));
    });
    auto opened = setup.open();
    EXPECT_TRUE(opened.has_value());
    fleet.emplace(std::move(*opened));
    fleet->plesk_enabled = true;
    folder.id = "p1";
    // The length in bytes of "backup del sito", so size and file count describe exactly the one
    // file stored above.
    folder.size = 15;
    folder.files = 1;
    folder.root_id = backups->root_id();
    folder.cursor = protocol::Cursor("c1");
  }

  std::string copy() const { return setup.at_root("Backup Plesk"); }
  std::string db() const { return setup.state_dir() + "/backup-plesk.db"; }
  // Loaded from disk, not taken from the fleet's memory, so the tests see what a restart would
  // find.
  layout::PleskLayout saved() const { return layout::PleskLayout::load(setup.state_dir()); }
  std::string saved_bytes() const {
    return setup.dir.read("dati/stati/0123456789abcdef/backup-plesk.json");
  }

  // Picks the notices out of all events heard since the list was last cleared, in order, and
  // requires each to come from the backup's perimeter.
  std::vector<ServiceNotice> notices() const {
    std::vector<ServiceNotice> found;
    for (const ServiceEvent& event : setup.heard) {
      if (const auto* notice = std::get_if<ServiceNotice>(&event.body)) {
        EXPECT_EQ(event.perimeter, "plesk");
        found.push_back(*notice);
      }
    }
    return found;
  }

  // The events of the opening are cleared at the end, so notices() afterwards holds only what the
  // tested step caused. A failed ASSERT leaves this helper, not the test that called it.
  void open_copy() {
    fleet->ensure_plesk(folder);
    ASSERT_TRUE(fleet->plesk.has_value());
    ASSERT_TRUE(fleet->plesk->engine.run_until_idle(50).has_value());
    ASSERT_TRUE(std::filesystem::exists(copy() + "/2026/sito.tar"));
    setup.heard.clear();
  }

  // Declared before the fleet and so destroyed after it: the engines go while the directory, the
  // archives and the handler's captured fixture still exist.
  FleetSetup setup;
  std::shared_ptr<engine::testing::MemoryArchive> backups =
      std::make_shared<engine::testing::MemoryArchive>();
  protocol::PleskBackupFolder folder;
  std::optional<Fleet> fleet;
};

TEST_F(FleetPleskTest, TheCopyOpensReadOnlyInAFolderOfItsOwn) {
  fleet->ensure_plesk(folder);

  ASSERT_TRUE(fleet->plesk.has_value());
  // This marker is what later allows the folder to be deleted; without it a removal leaves the
  // files in place.
  EXPECT_EQ(layout::RootMarker::read_file(copy(), layout::kPleskMarker), setup.marker());
  const layout::PleskLayout layout = saved();
  EXPECT_EQ(layout.folder_name, "Backup Plesk");
  EXPECT_EQ(layout.aside_name, "Backup Plesk - copie locali");
  EXPECT_EQ(layout.folder_id, "p1");
  EXPECT_TRUE(layout.created);
  EXPECT_EQ(
      setup.log_lines_with("cartella Backup Plesk aperta in Backup Plesk (sola lettura)").size(),
      1u);
  const engine::exec::EngineConfig& config = fleet->plesk->engine.config();
  EXPECT_FALSE(config.can_write || config.can_delete || config.can_move);
  EXPECT_TRUE(config.delete_unchanged_outright);
  EXPECT_TRUE(fleet->plesk->has_news());

  ASSERT_TRUE(fleet->plesk->engine.run_until_idle(50).has_value());
  EXPECT_EQ(setup.dir.read("radice/Backup Plesk/2026/sito.tar"), "backup del sito");
  fleet->update_plesk_view();
  EXPECT_EQ(setup.shared->status().plesk_backup.folder, "Backup Plesk");
}

TEST_F(FleetPleskTest, TooLittleDiskSpaceClosesTheCopyAndTellsOnce) {
  auto free = platform::disk::available_space(setup.root());
  ASSERT_TRUE(free.has_value());
  // The small copy has to open now and again at the end, which a nearly full disk could prevent.
  if (*free < 2 * kGiB) GTEST_SKIP() << "meno di 2 GiB liberi";
  open_copy();
  // 10 GiB already here count against what is still to come.
  setup.dir.write("radice/Backup Plesk/grande.bin", "");
  // Where the file system supports sparse files, the growth takes up almost no real space.
  std::filesystem::resize_file(copy() + "/grande.bin", 10 * kGiB);
  // 4 EiB, more than an ordinary disk can offer, yet small enough that the sum for the required
  // space stays within 64 bits.
  folder.size = std::uint64_t{1} << 62;

  // The second call meets the same shortage and must add neither a notice nor a log line; the
  // counts below stay at one.
  fleet->ensure_plesk(folder);
  fleet->ensure_plesk(folder);

  const std::uint64_t local = layout::local_size(copy());
  ASSERT_GT(local, 10 * kGiB);
  // What is still to be fetched plus a twentieth of the full size as a margin. For a size of 100
  // with 10 already here it would be 90 + 5 = 95.
  const std::uint64_t required = folder.size - local + folder.size / 20;
  EXPECT_FALSE(fleet->plesk.has_value());
  ASSERT_TRUE(fleet->plesk_no_space.has_value());
  EXPECT_EQ(fleet->plesk_no_space->first, required);
  const auto told = notices();
  ASSERT_EQ(told.size(), 1u);
  const auto* no_space = told[0].get_if<ServiceNotice::PleskBackupNoSpace>();
  ASSERT_NE(no_space, nullptr);
  EXPECT_EQ(no_space->required, required);
  EXPECT_EQ(setup.log_lines_with("cartella Backup Plesk: spazio sul disco insufficiente").size(),
            1u);
  // Closing the copy also takes its state out of the shared map.
  EXPECT_FALSE(setup.shared->update([](Shared& s) { return s.states.contains("plesk"); }));
  // The folder and its files stay for when there is room.
  EXPECT_TRUE(saved().created);
  EXPECT_TRUE(std::filesystem::exists(copy() + "/2026/sito.tar"));

  // Back to a size that fits. The copy reopens by itself and, over two calls, the recovery is
  // logged once.
  folder.size = 15;
  fleet->ensure_plesk(folder);
  fleet->ensure_plesk(folder);
  EXPECT_TRUE(fleet->plesk.has_value());
  EXPECT_FALSE(fleet->plesk_no_space.has_value());
  EXPECT_EQ(setup.log_lines_with("cartella Backup Plesk: ora c'è spazio sul disco").size(), 1u);
  // Still the notice of the shortage, as the list was not cleared: the return of space is logged
  // but not notified.
  EXPECT_EQ(notices().size(), 1u);
}

TEST_F(FleetPleskTest, AFolderRecreatedOnTheServerStartsAFreshDatabase) {
  open_copy();
  ASSERT_EQ(fleet->plesk->engine.is_fresh(), false);

  // Only the id changes; root, cursor and size stay the same, so the id alone marks the folder as
  // recreated.
  folder.id = "p2";
  fleet->ensure_plesk(folder);

  EXPECT_EQ(setup.log_lines_with("cartella Backup Plesk ricreata sul server: stato locale rifatto")
                .size(),
            1u);
  EXPECT_EQ(saved().folder_id, "p2");
  ASSERT_TRUE(fleet->plesk.has_value());
  EXPECT_EQ(fleet->plesk->engine.is_fresh(), true);
  // The files stay; the new state is rebuilt from them.
  EXPECT_EQ(setup.dir.read("radice/Backup Plesk/2026/sito.tar"), "backup del sito");
}

TEST_F(FleetPleskTest, AFolderTheUserDeletedDeselectsTheCopy) {
  open_copy();
  // Closes the engine and lets go of its database, so that the next ensure_plesk has to open the
  // copy anew and meets the missing folder.
  fleet->plesk.reset();
  fleet->databases.release(db());
  std::filesystem::remove_all(copy());

  fleet->ensure_plesk(folder);

  // The root is reachable and the copy was recorded as created, so its absence counts as the
  // user's decision. With the root unmounted the same absence changes nothing.
  EXPECT_EQ(notices(), std::vector<ServiceNotice>{ServiceNotice::PleskBackupFolderRemoved{}});
  const layout::PleskLayout layout = saved();
  EXPECT_TRUE(layout.deselected);
  EXPECT_EQ(layout.folder_name, std::nullopt);
  EXPECT_EQ(layout.folder_id, std::nullopt);
  EXPECT_EQ(layout.pending_removal, std::nullopt);
  EXPECT_FALSE(layout.created);
  EXPECT_FALSE(std::filesystem::exists(db()));
  EXPECT_FALSE(std::filesystem::exists(copy()));
  EXPECT_EQ(setup.log_lines_with("copia locale eliminata (FolderRemoved)").size(), 1u);
}

TEST_F(FleetPleskTest, ADeselectedCopyIsDeletedOnlyWithItsMarker) {
  struct Case {
    bool marked;
    bool left;
    std::string line;
  };
  const std::vector<Case> cases = {
      {.marked = true, .left = false, .line = "cartella Backup Plesk eliminata"},
      {.marked = false, .left = true, .line = "cartella Backup Plesk senza segno: lasciata dov'è"},
  };
  // Both cases share one fleet, so the second also proves that a removed copy can be opened again.
  // The unmarked case comes last because it leaves its folder where the copy would open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    open_copy();
    if (!c.marked) std::filesystem::remove(copy() + "/.~sync-plesk-backup");

    fleet->remove_plesk(PleskRemoval::kDeselected);

    EXPECT_EQ(std::filesystem::exists(copy() + "/2026/sito.tar"), c.left);
    EXPECT_EQ(setup.log_lines_with(c.line).size(), 1u);
    // Layout and database are forgotten either way; the marker decides only the fate of the files.
    // The user asked for this, so there is no notice.
    EXPECT_EQ(saved().pending_removal, std::nullopt);
    EXPECT_EQ(saved().folder_name, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(db()));
    EXPECT_TRUE(notices().empty());
  }
}

TEST_F(FleetPleskTest, ACopyLetGoIsSetAsideWithTheDate) {
  open_copy();

  // Declining keeps the files: they are moved under the root's folder for things no longer
  // synchronised, not deleted.
  fleet->answer_plesk_choice(false);

  const auto told = notices();
  ASSERT_EQ(told.size(), 1u);
  const auto* archived = told[0].get_if<ServiceNotice::PleskBackupArchived>();
  ASSERT_NE(archived, nullptr);
  // Only the start is compared, since the rest of the name depends on the day the test runs.
  EXPECT_TRUE(archived->path.starts_with("Non più sincronizzati/Backup Plesk ("));
  EXPECT_EQ(setup.dir.read("radice/" + archived->path + "/2026/sito.tar"), "backup del sito");
  EXPECT_FALSE(std::filesystem::exists(copy()));
  EXPECT_FALSE(fleet->plesk.has_value());
  const layout::PleskLayout layout = saved();
  EXPECT_EQ(layout.pending_archive, std::nullopt);
  EXPECT_EQ(layout.folder_name, std::nullopt);
  EXPECT_TRUE(layout.deselected);
  EXPECT_TRUE(layout.ask_notified);
  EXPECT_FALSE(std::filesystem::exists(db()));
  EXPECT_EQ(
      setup.log_lines_with("cartella Backup Plesk messa da parte in " + archived->path).size(), 1u);
}

TEST_F(FleetPleskTest, AnUnmountedRootChangesNothing) {
  open_copy();
  fleet->plesk.reset();
  fleet->databases.release(db());
  // The raw file is compared, so a change that the parsed layout would not show is caught too.
  const std::string before = saved_bytes();

  setup.unmount_root();
  fleet->ensure_plesk(folder);
  EXPECT_EQ(saved_bytes(), before);
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(std::filesystem::exists(db()));

  // Gone from the server meanwhile: setting it aside waits for the disk.
  fleet->remove_plesk(PleskRemoval::kUnavailable);
  // The layout remembers the folder still to be moved, and the database stays until
  // retry_plesk_archive can finish the work.
  EXPECT_EQ(saved().pending_archive, "Backup Plesk");
  EXPECT_TRUE(std::filesystem::exists(db()));
  EXPECT_EQ(setup
                .log_lines_with("cartella Backup Plesk non ancora spostata (cartella "
                                "sincronizzata non raggiungibile)")
                .size(),
            1u);

  setup.remount_root();
  fleet->retry_plesk_archive();
  EXPECT_EQ(saved().pending_archive, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(copy()));
  EXPECT_FALSE(std::filesystem::exists(db()));
}

TEST_F(FleetPleskTest, OnlyAModuleReallySwitchedOffEndsTheCopyAndItIsSetAside) {
  open_copy();
  AccountReads reads;
  std::uint64_t now_ms = 0;
  // Feeds one account answer with the given features through a refresh, then moves the clock on by
  // a minute. The lambda must return void for the ASSERT inside it.
  const auto read = [&](std::vector<std::string> features) {
    auto account = setup.archive->account();
    ASSERT_TRUE(account.has_value());
    account->features = std::move(features);
    setup.archive->answers().account.push(std::move(*account));
    refresh_account(*fleet, reads, LoopTiming{}, now_ms, LogoOwner{}, LogoFetch{});
    now_ms += 60'000;
  };

  read({"plesk_backup"});
  // An empty feature list is not taken as a switch-off; the copy goes on as before.
  read({});
  EXPECT_EQ(fleet->plesk_enabled, true);
  EXPECT_TRUE(fleet->plesk.has_value());
  EXPECT_TRUE(notices().empty());

  // A list that names other features but not this one does end the copy.
  read({"trash"});
  EXPECT_EQ(fleet->plesk_enabled, false);
  EXPECT_FALSE(fleet->plesk.has_value());
  EXPECT_FALSE(std::filesystem::exists(copy()));
  // The date comes from the real clock, in milliseconds, not from the now_ms handed to the
  // refresh.
  const std::string aside = "Non più sincronizzati/Backup Plesk (" +
                            layout::today(static_cast<std::uint64_t>(std::time(nullptr)) * 1000) +
                            ")";
  EXPECT_EQ(setup.dir.read("radice/" + aside + "/2026/sito.tar"), "backup del sito");
  // The order counts: first where the files went, then that the backup is gone.
  EXPECT_EQ(notices(),
            (std::vector<ServiceNotice>{ServiceNotice::PleskBackupArchived{.path = aside},
                                        ServiceNotice::PleskBackupRemoved{}}));
}

TEST_F(FleetPleskTest, ACopyTurnedOnWhileTheDiskIsAwayWaitsForIt) {
  // set_plesk_selected takes no folder, so the fleet has to know it beforehand.
  fleet->plesk_folder = std::optional(folder);

  setup.unmount_root();
  fleet->set_plesk_selected(true);
  EXPECT_FALSE(fleet->plesk.has_value());
  setup.remount_root();

  // Turning the copy on without a reachable root opened nothing, but it must not be remembered as
  // a refusal: the next call opens it.
  fleet->ensure_plesk(folder);
  ASSERT_TRUE(fleet->plesk.has_value());
  EXPECT_EQ(layout::RootMarker::read_file(copy(), layout::kPleskMarker), setup.marker());
}

}  // namespace
}  // namespace corvessa::service::fleet
