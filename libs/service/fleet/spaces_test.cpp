/*
 * Exercises the passes of sync_workspaces over a prepared server list and checks the outcome in
 * memory, on disk, in the reloaded layout, in the log and among the notices. folder_for and
 * has_news are also called directly. The usual course is to set the choices or open a space,
 * prepare a list, run one pass and compare. Expected folder names and log lines are spelled out in
 * Italian, so rewording a message in the fleet code means changing them here too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "service/fleet/fleet.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/layout/spaces_layout.h"
#include "service/testing/space_fleet.h"

namespace corvessa::service::fleet {
namespace {

using layout::SpaceFolder;
using testing::listed_space;
using testing::SpaceFleetTest;

// Supplies the time from which the dated archive name is rebuilt in the test of a dropped space.
std::uint64_t wall_clock_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

class FleetSpacesTest : public SpaceFleetTest {
 protected:
  // Turns "Team" into "Spazi di lavoro/Team", relative to the synchronised root.
  std::string in_spaces(std::string_view rel) const {
    return std::string(kSpaces) + "/" + std::string(rel);
  }
};

TEST_F(FleetSpacesTest, ANewSpaceWithDefaultSyncIsSelectedFolderedAndOpenedInOneCall) {
  default_sync(true);
  list({listed_space("7", "Team")});

  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  EXPECT_TRUE(fleet().layout.selected.contains("7"));
  EXPECT_EQ(fleet().layout.folders.at("7"), (SpaceFolder{.folder = "Team", .server_name = "Team"}));
  ASSERT_TRUE(fleet().spaces.contains("7"));
  EXPECT_EQ(fleet().spaces.at("7").folder, "Team");
  // On disk: the spaces folder with the account's marker, the space folder
  // with its id, the space's database.
  EXPECT_EQ(layout::RootMarker::read_file(setup.at_root(kSpaces), layout::kSpacesMarker),
            setup.marker());
  EXPECT_EQ(layout::read_space_marker(setup.at_root(in_spaces("Team"))), "7");
  EXPECT_TRUE(std::filesystem::exists(space_db("7")));
  // Loaded afresh from the state directory, which shows that the pass saved the layout and did not
  // just change it in memory.
  const auto saved = layout::SpacesLayout::load(setup.state_dir());
  EXPECT_EQ(saved.folder_name, "Spazi di lavoro");
  EXPECT_EQ(saved.folders, fleet().layout.folders);
  EXPECT_TRUE(saved.selected.contains("7"));
  EXPECT_EQ(setup.log_lines_with("spazio 7 nuovo: da sincronizzare").size(), 1u);
  EXPECT_EQ(setup.log_lines_with("spazio 7 aperto nella cartella Team (Editor)").size(), 1u);
  const auto view = setup.shared->status().workspaces;
  ASSERT_EQ(view.spaces.size(), 1u);
  EXPECT_EQ(view.spaces[0].folder, "Spazi di lavoro/Team");
  EXPECT_TRUE(view.spaces[0].selected);
}

TEST_F(FleetSpacesTest, ASpaceIdIsLoggedWithItsControlCharactersEscaped) {
  default_sync(false);
  list({listed_space("7\x1b]0;x\x07", "Team")});

  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  EXPECT_EQ(setup.log_lines_with("spazio 7\\u{1b}]0;x\\u{7} nuovo: solo online").size(), 1u);
  EXPECT_TRUE(setup.log_lines_with("\x1b").empty());
}

TEST_F(FleetSpacesTest, WithoutTheDefaultANewSpaceStaysOnline) {
  // An explicit no and an absent default must lead to the same result. The ids differ because a
  // space decided in the first round would not be decided again in the second.
  for (const std::optional<bool> choice : {std::optional<bool>(false), std::optional<bool>()}) {
    const std::string id = choice ? "1" : "2";
    default_sync(choice);
    list({listed_space(id, "Team " + id)});

    EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

    EXPECT_TRUE(fleet().layout.excluded.contains(id));
    EXPECT_FALSE(fleet().layout.folders.contains(id));
    EXPECT_FALSE(fleet().spaces.contains(id));
    EXPECT_EQ(setup.log_lines_with("spazio " + id + " nuovo: solo online").size(), 1u);
  }
  // Spaces that stay online leave sync_space before ensure_spaces_folder, so not even the parent
  // folder is made.
  EXPECT_FALSE(setup.dir.exists("radice/Spazi di lavoro"));
}

TEST_F(FleetSpacesTest, AnUndecidedSpaceWaitsForTheAccount) {
  // Makes sync_space return before decide_new_space, so the space is neither selected nor
  // excluded.
  fleet().account_seen = false;
  list({listed_space("7", "Team")});

  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  EXPECT_TRUE(fleet().layout.is_undecided("7"));
  EXPECT_TRUE(fleet().spaces.empty());
  // With account_seen false the pass must not ask for the account either, although an undecided
  // space is listed.
  EXPECT_TRUE(setup.archive->calls_of<protocol::testing::call::Account>().empty());
}

TEST_F(FleetSpacesTest, AServerRenameRenamesTheFolderAndReopensTheEngine) {
  open_space(listed_space("7", "Progetti"));
  setup.dir.write("radice/Spazi di lavoro/Progetti/piano.txt", "del team");

  // Same id, new name: refresh_open_space closes the engine, rename_folder moves the folder and
  // open_space starts a new engine on it.
  list({listed_space("7", "Progetti 2024")});
  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  EXPECT_FALSE(setup.dir.exists("radice/Spazi di lavoro/Progetti"));
  // The content arrives under the new name, which tells a real rename from a new empty folder.
  EXPECT_EQ(setup.dir.read("radice/Spazi di lavoro/Progetti 2024/piano.txt"), "del team");
  EXPECT_EQ(fleet().layout.folders.at("7"),
            (SpaceFolder{.folder = "Progetti 2024", .server_name = "Progetti 2024"}));
  ASSERT_TRUE(fleet().spaces.contains("7"));
  EXPECT_EQ(fleet().spaces.at("7").folder, "Progetti 2024");
  EXPECT_EQ(setup.notices(),
            (std::vector<ServiceNotice>{ServiceNotice::WorkspaceRenamed{
                .from = "Spazi di lavoro/Progetti", .to = "Spazi di lavoro/Progetti 2024"}}));
  EXPECT_EQ(setup.log_lines_with("spazio 7 rinominato: cartella Progetti → Progetti 2024").size(),
            1u);
  EXPECT_EQ(layout::SpacesLayout::load(setup.state_dir()).folders.at("7").folder, "Progetti 2024");
}

TEST_F(FleetSpacesTest, ARenameThatSanitisesAlikeKeepsTheFolder) {
  open_space(listed_space("7", "A:B"));

  // Both ":" and "?" are replaced by "_", so the folder stays "A_B". Only the remembered server
  // name changes, and without a rename there is no notice.
  list({listed_space("7", "A?B")});
  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  EXPECT_EQ(fleet().layout.folders.at("7"), (SpaceFolder{.folder = "A_B", .server_name = "A?B"}));
  EXPECT_TRUE(setup.dir.exists("radice/Spazi di lavoro/A_B"));
  EXPECT_TRUE(setup.notices().empty());
}

TEST_F(FleetSpacesTest, SpacesNamedAlikeGetDistinctFolders) {
  fleet().layout.choose("a", true);
  fleet().layout.choose("b", true);
  fleet().layout.choose("c", true);
  // List order decides who gets the plain name: "a" takes "Team" and "b" finds it in use. The name
  // of "c" is that of the archive folder, which folder_for counts as taken, so it gets a number as
  // well.
  list({listed_space("a", "Team"), listed_space("b", "Team"),
        listed_space("c", "Non più sincronizzati")});

  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  EXPECT_EQ(fleet().layout.folders.at("a").folder, "Team");
  EXPECT_EQ(fleet().layout.folders.at("b").folder, "Team (2)");
  EXPECT_EQ(fleet().layout.folders.at("c").folder, "Non più sincronizzati (2)");
  EXPECT_EQ(layout::read_space_marker(setup.at_root(in_spaces("Team"))), "a");
  EXPECT_EQ(layout::read_space_marker(setup.at_root(in_spaces("Team (2)"))), "b");
  EXPECT_EQ(fleet().spaces.size(), 3u);
}

TEST_F(FleetSpacesTest, AFolderLeftOnDiskIsTakenUnlessItsMarkerNamesTheSpace) {
  fleet().layout.folder_name = std::string(kSpaces);
  setup.dir.mkdir("radice/Spazi di lavoro");
  setup.dir.mkdir("radice/Spazi di lavoro/Team");
  // "Team" bears the marker of another space and "Note" that of space 7. Space 7 must therefore
  // avoid the first and may keep the second, while space 8 has to avoid "Note".
  ASSERT_TRUE(layout::write_space_marker(setup.at_root(in_spaces("Team")), "altro"));
  setup.dir.mkdir("radice/Spazi di lavoro/Note");
  ASSERT_TRUE(layout::write_space_marker(setup.at_root(in_spaces("Note")), "7"));

  EXPECT_EQ(fleet().folder_for("7", "Team"), "Team (2)");
  EXPECT_EQ(fleet().folder_for("7", "Note"), "Note");
  EXPECT_EQ(fleet().folder_for("8", "Note"), "Note (2)");
}

TEST_F(FleetSpacesTest, ADroppedSpaceIsSetAsideUnderADatedNameAndItsDatabaseGoes) {
  open_space(listed_space("7", "Team"));
  setup.dir.write("radice/Spazi di lavoro/Team/piano.txt", "del team");
  setup.heard.clear();

  // With an empty list, space 7 is still in the layout but no longer listed, so gone_spaces
  // returns it and it is archived as revoked.
  list({});
  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  const std::string aside = std::string(kAside) + "/Team (" + layout::today(wall_clock_ms()) + ")";
  EXPECT_FALSE(setup.dir.exists("radice/Spazi di lavoro/Team"));
  EXPECT_EQ(setup.dir.read("radice/" + aside + "/piano.txt"), "del team");
  EXPECT_FALSE(fleet().spaces.contains("7"));
  EXPECT_FALSE(std::filesystem::exists(space_db("7")));
  const auto saved = layout::SpacesLayout::load(setup.state_dir());
  EXPECT_FALSE(saved.folders.contains("7"));
  // Nothing left pending means the folder was set aside in this same pass rather than put off to a
  // later one.
  EXPECT_TRUE(saved.pending_archive.empty());
  ASSERT_EQ(saved.archived.size(), 1u);
  EXPECT_EQ(saved.archived[0].path, aside);
  EXPECT_EQ(saved.archived[0].reason, layout::ArchiveReason::kRevoked);
  EXPECT_EQ(setup.notices(), (std::vector<ServiceNotice>{ServiceNotice::WorkspaceArchived{
                                 .path = aside, .reason = layout::ArchiveReason::kRevoked}}));
  EXPECT_EQ(setup.log_lines_with("spazio 7 (Revoked): cartella messa da parte in " + aside).size(),
            1u);
}

TEST_F(FleetSpacesTest, ASwitchedOffModuleClosesTheSpacesWithOneNotice) {
  open_space(listed_space("7", "Team"));
  const auto disabled = protocol::ClientError::api(
      {.code = protocol::ErrorCode::kFeatureDisabled, .message = "spazi non attivi"});

  for (int round = 0; round < 2; ++round) {
    // The first round sets the flag to false; without this line the second would return before
    // reading the list and would prove nothing about repeated notices.
    fleet().workspaces_enabled = true;
    setup.archive->answers().list_workspaces.push(disabled);
    EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);
  }

  EXPECT_EQ(fleet().workspaces_enabled, false);
  EXPECT_TRUE(fleet().spaces.empty());
  EXPECT_EQ(fleet().space_list, std::nullopt);
  // Folder, layout and database stay for when the module comes back.
  EXPECT_TRUE(setup.dir.exists("radice/Spazi di lavoro/Team"));
  EXPECT_TRUE(std::filesystem::exists(space_db("7")));
  // The second round still finds a folder in the layout, so only workspaces_unavailable_notified
  // keeps a second notice from being sent.
  EXPECT_EQ(setup.notices(), std::vector<ServiceNotice>{ServiceNotice::WorkspacesUnavailable{}});
  EXPECT_TRUE(setup.shared->status().workspaces.disabled);

  // The layout still holds the choice and the folder name, so one successful read is enough to
  // reopen the space. That read also clears the notified flag and announces that spaces are
  // available.
  fleet().workspaces_enabled = true;
  list({listed_space("7", "Team")});
  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);
  EXPECT_TRUE(fleet().spaces.contains("7"));
  EXPECT_EQ(setup.notices().back(), ServiceNotice(ServiceNotice::WorkspacesAvailable{}));
}

TEST_F(FleetSpacesTest, ASpaceListedTwiceKeepsItsFirstEntry) {
  fleet().layout.choose("7", true);

  // Several rounds are needed to show that the result is stable: "Team" must not alternate with
  // "Altro", and the repetition is logged in the first round only, as later rounds find the winner
  // in the previous list.
  for (int round = 0; round < 3; ++round) {
    list({listed_space("7", "Team"), listed_space("7", "Altro")});
    EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);
  }

  EXPECT_EQ(fleet().layout.folders.at("7"), (SpaceFolder{.folder = "Team", .server_name = "Team"}));
  EXPECT_TRUE(fleet().spaces.contains("7"));
  EXPECT_TRUE(setup.notices().empty());
  EXPECT_EQ(fleet().space_list->size(), 1u);
  EXPECT_EQ(setup.shared->status().workspaces.spaces.size(), 1u);
  EXPECT_EQ(setup.log_lines_with("spazio 7 elencato più volte dal server").size(), 1u);
}

TEST_F(FleetSpacesTest, AListThatCannotBeReadIsReturnedAndChangesNothing) {
  open_space(listed_space("7", "Team"));
  // A network failure, unlike a disabled feature, is handed back to the caller. The pass ends
  // before gone_spaces runs, so an unread list is not mistaken for an empty one.
  setup.archive->answers().list_workspaces.push(protocol::ClientError::network("giù"));

  const auto failed = fleet().sync_workspaces();

  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->kind(), protocol::ClientError::Kind::kNetwork);
  EXPECT_TRUE(fleet().spaces.contains("7"));
  EXPECT_EQ(setup.log_lines_with("elenco degli spazi non letto: errore di rete: giù").size(), 1u);
}

TEST_F(FleetSpacesTest, HasNewsWhileTheListedCursorDiffersFromTheStoredOne) {
  open_space(listed_space("7", "Team"));
  Space& space = fleet().spaces.at("7");
  EXPECT_TRUE(space.has_news());
  ASSERT_TRUE(space.engine.run_until_idle(50).has_value());
  const auto stored = space.engine.remote_cursor();
  ASSERT_TRUE(stored && *stored);

  // With equal cursors the answer comes from item_retry_due, which is false here.
  space.cursor = **stored;
  EXPECT_FALSE(space.has_news());
  // The comparison is for equality only: any text other than the stored cursor counts as news,
  // whatever order the two have.
  space.cursor = "più recente";
  EXPECT_TRUE(space.has_news());
}

TEST_F(FleetSpacesTest, ASpaceEngineWorksOnlyWhileItsFolderHoldsItsMarker) {
  open_space(listed_space("7", "Team"));
  engine::exec::Engine& engine = fleet().spaces.at("7").engine;
  const std::string marker = setup.at_root(in_spaces("Team/.~sync-workspace"));
  // Without the marker the folder no longer passes as this space's root. The run still returns a
  // value, and the reason for stopping is inside it.
  std::filesystem::remove(marker);
  const auto stopped = engine.sync_once();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->stopped,
            engine::events::StopReason(engine::events::StopReason::LocalRootUnavailable{}));

  // Restoring the marker is enough: the same engine object works again without being reopened.
  ASSERT_TRUE(layout::write_space_marker(setup.at_root(in_spaces("Team")), "7").has_value());
  const auto back = engine.sync_once();
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->stopped);
}

// An unmounted disk leaves the root missing or an empty mount point.
class FleetUnmountedRootTest : public FleetSpacesTest,
                               public ::testing::WithParamInterface<bool> {};

// Covers three kinds of space at once: 7 is open, 8 is selected with a known folder but not open,
// and 9 waits to be archived with a database file of its own. An absent root must not be taken as
// a reason to rename, create or archive anything.
TEST_P(FleetUnmountedRootTest, ChangesNothing) {
  open_space(listed_space("7", "Team"));
  fleet().layout.choose("8", true);
  fleet().layout.folders["8"] = {.folder = "Note", .server_name = "Note"};
  fleet().layout.pending_archive.push_back({.id = "9",
                                            .name = "Vecchio",
                                            .folder = "Vecchio",
                                            .reason = layout::ArchiveReason::kRevoked});
  setup.dir.write("dati/stati/0123456789abcdef/spazi/9.db", "stato");
  // Saved first so that the file and the copy in `before` start out equal, and both comparisons
  // below measure just this pass.
  fleet().save_layout();
  const auto before = fleet().layout;
  std::filesystem::remove_all(setup.root());
  const bool empty_mount_point = GetParam();
  if (empty_mount_point) setup.dir.mkdir("radice");
  // Drops what was heard during the setup, so the final check concerns the pass alone.
  setup.heard.clear();

  list({listed_space("7", "Team"), listed_space("8", "Note")});
  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  EXPECT_EQ(fleet().layout, before);
  EXPECT_EQ(layout::SpacesLayout::load(setup.state_dir()), before);
  EXPECT_FALSE(fleet().spaces.contains("8"));
  // The database of space 9 must survive, because its archiving could not be completed without the
  // root.
  EXPECT_EQ(setup.dir.read("dati/stati/0123456789abcdef/spazi/9.db"), "stato");
  // A missing root must stay missing, and an empty mount point must stay empty: files written
  // there would land on the wrong disk.
  EXPECT_EQ(setup.dir.exists("radice"), empty_mount_point);
  if (empty_mount_point) {
    EXPECT_TRUE(std::filesystem::is_empty(setup.root()));
  }
  EXPECT_TRUE(setup.notices().empty());
}

// Bool() runs the test with false, where the root is missing, and with true, where it is an empty
// directory.
INSTANTIATE_TEST_SUITE_P(RootMissingOrEmpty, FleetUnmountedRootTest, ::testing::Bool());

}  // namespace
}  // namespace corvessa::service::fleet
