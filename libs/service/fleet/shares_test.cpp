/*
 * Runs a Fleet through the life of folders shared with the account: announced, selected, renamed
 * by their owner, revoked, deleted by hand, or cut off with an unmounted root. The fake archive
 * answers each listing from the fixture's `listed` vector, so a test sets that vector, calls
 * reconcile_shares() or set_share_selected(), and checks what followed. The outcome is read from
 * the saved layout, the disk, the log, the fleet's open shares and the notices heard. Tests that
 * need a fleet with nothing open yet call restart(), which opens a new one over the same saved
 * state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/testing/memory_archive.h"
#include "platform/testing/trash_home.h"
#include "service/fleet/fleet.h"
#include "service/layout/marker.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::fleet {
namespace {

using protocol::testing::call::ListShared;
using testing::FleetSetup;

// The owner's id comes from the share's id, so "9" gives "u9". Listing share 9 again with another
// owner name therefore changes the display name alone, which is what the rename test relies on.
protocol::SharedFolder share(std::string id, std::string name, std::string owner,
                             bool edit = false) {
  protocol::SharedFolder listed;
  listed.id = std::move(id);
  listed.name = std::move(name);
  listed.owner = {.id = "u" + listed.id, .display_name = std::move(owner)};
  listed.permissions.edit = edit;
  listed.cursor = protocol::Cursor("c1");
  return listed;
}

class FleetSharesTest : public ::testing::Test {
 protected:
  // The folder name expected for a share "Report" owned by "Ufficio".
  static constexpr std::string_view kFolder = "Report (di Ufficio)";

  FleetSharesTest() {
    platform::testing::trash_home();
    setup.mark_root();
    // The lambda reads `listed` when the fleet asks, not when it is installed, so assigning to the
    // vector changes the next listing.
    setup.archive->answers().list_shared.answer_with([this](const ListShared&) {
      return std::optional(protocol::SharedList{.shared = listed});
    });
    // Each share that opens gets a new MemoryArchive, separate from the account's own archive in
    // `setup`.
    setup.archive->answers().shared.answer_with([](const protocol::testing::call::Shared&) {
      using Answer = protocol::SyncApi::Result<std::unique_ptr<protocol::SyncApi>>;
      return std::optional<Answer>(std::make_unique<engine::testing::MemoryArchive>());
    });
    auto opened = setup.open();
    // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_TRUE(opened.has_value());
    fleet.emplace(std::move(*opened));
    // The flag belongs to the Fleet object, so restart() has to set it again on the new one.
    fleet->shares_enabled = true;
  }

  std::string shares_dir() const { return setup.at_root("Condivisi con me"); }
  std::string folder() const { return shares_dir() + "/" + std::string(kFolder); }
  // The database is named after the share's id, not its folder, so a rename of the folder leaves
  // this path as it is.
  std::string db(std::string_view id) const {
    return setup.state_dir() + "/condivisi/" + std::string(id) + ".db";
  }
  // Loads from disk at each call, so the tests see what the fleet really wrote and not what it
  // holds in memory.
  layout::SharesLayout saved() const { return layout::SharesLayout::load(setup.state_dir()); }
  // The raw text of the saved layout, for showing that a pass left the file exactly as it was.
  std::string saved_bytes() const {
    return setup.dir.read("dati/stati/0123456789abcdef/condivisi.json");
  }

  // Engine events and notices arrive in the same list; this keeps the notices alone, in the order
  // heard, so state changes do not disturb the comparisons.
  std::vector<ServiceNotice> notices() const {
    std::vector<ServiceNotice> found;
    for (const ServiceEvent& event : setup.heard) {
      if (const auto* notice = std::get_if<ServiceNotice>(&event.body)) found.push_back(*notice);
    }
    return found;
  }

  // As a new start of the service finds the account: no engine open yet.
  void restart() {
    // The old fleet is destroyed before the new one opens, so the two never hold the same state
    // directory at once.
    fleet.reset();
    auto opened = setup.open();
    // A failure here returns from restart() only; the calling test goes on.
    ASSERT_TRUE(opened.has_value());
    fleet.emplace(std::move(*opened));
    fleet->shares_enabled = true;
  }

  // Share 9 listed, selected and open in its folder.
  void open_report() {
    listed = {share("9", "Report", "Ufficio", true)};
    fleet->reconcile_shares();
    fleet->set_share_selected("9", true);
    // Selecting the share opens it at once, with no further reconcile pass.
    ASSERT_TRUE(fleet->shares.contains("9"));
    // Drops the events of the setup, the SharesAdded notice among them, so that notices() shows
    // only what the test itself causes.
    setup.heard.clear();
  }

  // Members are destroyed in reverse order: the fleet goes first, while the setup and the `listed`
  // vector its archive reads still exist.
  FleetSetup setup;
  std::vector<protocol::SharedFolder> listed;
  std::optional<Fleet> fleet;
};

TEST_F(FleetSharesTest, NewSharesAreToldOnceAndASelectedOneOpensReadOnly) {
  listed = {share("9", "Report", "Ufficio", true), share("7", "Bilanci", "Carla")};
  fleet->reconcile_shares();
  // The second pass sees the same listing and must stay silent, since both ids are already known.
  fleet->reconcile_shares();

  ASSERT_EQ(setup.heard.size(), 1u);
  EXPECT_EQ(setup.heard[0].perimeter, "sh:9");
  // One notice stands for both shares. Its name, owner and perimeter are those of share 9, the
  // first in the listing, although 7 is the smaller id.
  const std::vector<ServiceNotice> added{
      ServiceNotice::SharesAdded{.count = 2, .name = "Report", .owner = "Ufficio"}};
  EXPECT_EQ(notices(), added);
  EXPECT_EQ(setup.log_lines_with("avviso SharesAdded").size(), 1u);
  // Not selected by themselves: nothing on disk yet.
  EXPECT_EQ(saved().known, (std::set<std::string>{"7", "9"}));
  EXPECT_TRUE(saved().selected.empty());
  EXPECT_FALSE(std::filesystem::exists(shares_dir()));

  fleet->set_share_selected("9", true);
  EXPECT_EQ(layout::read_share_marker(folder()), "9");
  // The folder that holds the shares carries the same marker as the root, under a file name of its
  // own.
  EXPECT_EQ(layout::RootMarker::read_file(shares_dir(), layout::kSharesMarker), setup.marker());
  const layout::SharesLayout layout = saved();
  EXPECT_EQ(layout.folder_name, "Condivisi con me");
  EXPECT_EQ(layout.aside_name, "Copie locali non sincronizzate");
  EXPECT_EQ(layout.selected, std::set<std::string>{"9"});
  // The layout keeps the server's edit right as listed, even though the engine opened for the
  // share may not write.
  EXPECT_EQ(layout.folders.at("9"), (layout::ShareFolder{.folder = std::string(kFolder),
                                                         .server_name = "Report",
                                                         .owner = "Ufficio",
                                                         .edit = true,
                                                         .created = true}));
  EXPECT_TRUE(std::filesystem::exists(db("9")));
  EXPECT_EQ(setup
                .log_lines_with("condivisione 9 aperta nella cartella Report (di Ufficio) "
                                "(sola lettura)")
                .size(),
            1u);

  // The edit right is the server's; the copy stays read-only.
  Share& open = fleet->shares.at("9");
  EXPECT_FALSE(open.engine.config().can_write);
  EXPECT_FALSE(open.engine.config().can_delete);
  EXPECT_FALSE(open.engine.config().can_move);
  EXPECT_TRUE(open.has_news());

  const StatusView status = setup.shared->status();
  // The views follow the listing: 9 comes first, then 7. A folder is shown relative to the root,
  // and an unselected share has none.
  ASSERT_EQ(status.shares.shares.size(), 2u);
  EXPECT_TRUE(status.shares.shares[0].selected);
  EXPECT_EQ(status.shares.shares[0].folder, "Condivisi con me/Report (di Ufficio)");
  EXPECT_FALSE(status.shares.shares[1].selected);
  EXPECT_EQ(status.shares.shares[1].folder, std::nullopt);
}

TEST_F(FleetSharesTest, ARevokedShareGoesToTheTrashAndItsDatabaseAfterIt) {
  open_report();
  // A file of known content shows that the folder is moved whole into the trash and not just
  // deleted.
  setup.dir.write("radice/Condivisi con me/Report (di Ufficio)/revocata.txt", "addio");

  listed = {};
  fleet->reconcile_shares();

  EXPECT_EQ(notices(),
            std::vector<ServiceNotice>{ServiceNotice::ShareRevoked{.name = std::string(kFolder)}});
  EXPECT_FALSE(std::filesystem::exists(folder()));
  EXPECT_EQ(platform::testing::trash_home().read("Trash/files/Report (di Ufficio)/revocata.txt"),
            "addio");
  EXPECT_FALSE(std::filesystem::exists(db("9")));
  EXPECT_TRUE(fleet->shares.empty());
  // The perimeter's state must go with the share, or it would still weigh in the account's
  // aggregate state.
  EXPECT_FALSE(setup.shared->update([](Shared& s) { return s.states.contains("sh:9"); }));
  const layout::SharesLayout layout = saved();
  EXPECT_TRUE(layout.known.empty());
  EXPECT_TRUE(layout.selected.empty());
  EXPECT_TRUE(layout.folders.empty());
  // The removal finished within this pass, so nothing is left waiting for a later one.
  EXPECT_TRUE(layout.pending_removal.empty());
  EXPECT_EQ(setup.log_lines_with("condivisione 9: copia locale tolta (Revoked)").size(), 1u);
  EXPECT_EQ(setup
                .log_lines_with("condivisione 9: cartella Report (di Ufficio) nel cestino "
                                "del sistema")
                .size(),
            1u);
}

TEST_F(FleetSharesTest, AFolderWithoutItsMarkerIsLeftWhereItIs) {
  open_report();
  // Overwrites the marker with another share's id. A folder that does not name share 9 is not
  // taken as its copy, so it may not be moved to the trash.
  setup.dir.write("radice/Condivisi con me/Report (di Ufficio)/.~sync-share", "12");
  setup.dir.write("radice/Condivisi con me/Report (di Ufficio)/mio.txt", "mio");

  fleet->set_share_selected("9", false);

  EXPECT_EQ(setup.dir.read("radice/Condivisi con me/Report (di Ufficio)/mio.txt"), "mio");
  EXPECT_EQ(setup
                .log_lines_with("condivisione 9: la cartella Report (di Ufficio) non ha il suo "
                                "segno, lasciata dov'è")
                .size(),
            1u);
  // The removal counts as done even though the folder stayed: nothing is queued, and the folder
  // entry and the database are gone.
  EXPECT_TRUE(saved().pending_removal.empty());
  EXPECT_TRUE(saved().folders.empty());
  // The share is still listed by the server, so it stays known and is not announced again as new.
  EXPECT_EQ(saved().known, std::set<std::string>{"9"});
  EXPECT_FALSE(std::filesystem::exists(db("9")));
  // A deselection is the user's own doing: no notice.
  EXPECT_TRUE(notices().empty());
}

TEST_F(FleetSharesTest, AFolderTheUserDeletedClosesTheShare) {
  open_report();
  restart();
  // The folder goes while no engine has the share open, so the reconcile pass below is what finds
  // it missing. The root itself is still there, which sets this case apart from an unmounted disk.
  std::filesystem::remove_all(folder());

  fleet->reconcile_shares();

  EXPECT_EQ(notices(), std::vector<ServiceNotice>{
                           ServiceNotice::ShareFolderRemoved{.name = std::string(kFolder)}});
  EXPECT_FALSE(std::filesystem::exists(db("9")));
  // The pass must not create the folder again; a missing folder ends the selection.
  EXPECT_FALSE(std::filesystem::exists(folder()));
  const layout::SharesLayout layout = saved();
  EXPECT_TRUE(layout.selected.empty());
  EXPECT_TRUE(layout.folders.empty());
  EXPECT_TRUE(layout.pending_removal.empty());
  EXPECT_EQ(setup.log_lines_with("copia locale tolta (FolderRemoved)").size(), 1u);
}

TEST_F(FleetSharesTest, AnOwnerRenameRenamesTheFolderAndReopens) {
  open_report();
  setup.dir.write("radice/Condivisi con me/Report (di Ufficio)/a.txt", "uno");
  // A file holds the new name: the folder gets the id's tail.
  setup.dir.write("radice/Condivisi con me/Report (di Direzione)", "non una cartella");

  // Same id, new owner name: the share counts as renamed, not as one revoked and another added.
  listed = {share("9", "Report", "Direzione", true)};
  fleet->reconcile_shares();

  const std::string renamed = "Report (di Direzione) [9]";
  // The files move along with the folder; nothing is fetched into a new one.
  EXPECT_EQ(setup.dir.read("radice/Condivisi con me/" + renamed + "/a.txt"), "uno");
  EXPECT_FALSE(std::filesystem::exists(folder()));
  EXPECT_EQ(saved().folders.at("9").folder, renamed);
  EXPECT_EQ(saved().folders.at("9").owner, "Direzione");
  // The share is open again after the rename, now under its new folder name.
  ASSERT_TRUE(fleet->shares.contains("9"));
  EXPECT_EQ(fleet->shares.at("9").folder, renamed);
  EXPECT_EQ(
      setup.log_lines_with("condivisione 9 rinominata: cartella Report (di Ufficio) → " + renamed)
          .size(),
      1u);
}

TEST_F(FleetSharesTest, AnUnmountedRootChangesNothing) {
  listed = {share("9", "Report", "Ufficio"), share("7", "Bilanci", "Carla")};
  fleet->reconcile_shares();
  fleet->set_share_selected("9", true);
  fleet->set_share_selected("7", true);
  restart();
  setup.heard.clear();
  const std::string before = saved_bytes();

  setup.unmount_root();
  fleet->reconcile_shares();
  // With the root away, missing folders say nothing about what the user did, so neither share is
  // dropped and the file keeps its exact content.
  EXPECT_EQ(saved_bytes(), before);
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(std::filesystem::exists(db("9")));

  // Revoked meanwhile: the folder waits for the disk, and so does its database.
  listed = {share("9", "Report", "Ufficio")};
  fleet->reconcile_shares();
  ASSERT_EQ(saved().pending_removal.size(), 1u);
  EXPECT_EQ(saved().pending_removal[0].id, "7");
  EXPECT_TRUE(std::filesystem::exists(db("7")));
  // Share 9 is still listed, so it keeps its folder entry while 7 waits for removal.
  EXPECT_TRUE(saved().folders.contains("9"));
  // Asks for at least one such line and not exactly one, so a pass that tries again may log it
  // again.
  EXPECT_FALSE(setup
                   .log_lines_with("condivisione 7: cartella non ancora tolta (cartella "
                                   "sincronizzata non raggiungibile)")
                   .empty());

  setup.remount_root();
  // One pass after the disk returns both finishes the waiting removal of 7 and opens 9.
  fleet->reconcile_shares();
  EXPECT_TRUE(saved().pending_removal.empty());
  EXPECT_FALSE(std::filesystem::exists(setup.at_root("Condivisi con me/Bilanci (di Carla)")));
  EXPECT_FALSE(std::filesystem::exists(db("7")));
  EXPECT_TRUE(fleet->shares.contains("9"));
}

TEST_F(FleetSharesTest, AShareTurnedOnWhileTheDiskIsAwayWaitsForIt) {
  listed = {share("9", "Report", "Ufficio")};
  fleet->reconcile_shares();

  setup.unmount_root();
  fleet->set_share_selected("9", true);
  // A pass with the root still away must neither open the share nor lose the selection.
  fleet->reconcile_shares();
  EXPECT_FALSE(fleet->shares.contains("9"));
  setup.remount_root();

  // The selection made earlier is enough: the share opens here without being selected a second
  // time.
  fleet->reconcile_shares();
  EXPECT_TRUE(fleet->shares.contains("9"));
  EXPECT_EQ(layout::read_share_marker(folder()), "9");
}

}  // namespace
}  // namespace corvessa::service::fleet
