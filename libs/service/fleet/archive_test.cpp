/*
 * Runs archiving and eviction against real folders in a temporary directory, where "radice" holds
 * the synchronised root and "dati" the saved state. The archive tests deselect or archive a space,
 * then compare the disk, the layout, the notices and the log. The eviction tests start from an
 * open space and call remove_evicted_space directly. The last tests call has_user_files on small
 * folder trees without a fleet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rules.h"
#include "service/fleet/fleet.h"
#include "service/fleet/user_files.h"
#include "service/layout/marker.h"
#include "service/layout/naming.h"
#include "service/layout/spaces_layout.h"
#include "service/testing/space_fleet.h"

namespace corvessa::service::fleet {
namespace {

using layout::ArchiveReason;
using testing::listed_space;
using testing::SpaceFleetTest;

// Builds the name a set-aside folder is expected to get, in the same form as the code under test:
// the folder name, then today's date in brackets.
std::string dated(std::string_view name) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return std::string(name) + " (" + layout::today(static_cast<std::uint64_t>(ms.count())) + ")";
}

class FleetArchiveTest : public SpaceFleetTest {
 protected:
  // A space with a folder on disk but no engine, as after a restart.
  void folder_without_engine(const std::string& id, const std::string& folder) {
    fleet().layout.folder_name = std::string(kSpaces);
    fleet().layout.choose(id, true);
    fleet().layout.folders[id] = {.folder = folder, .server_name = folder};
    std::filesystem::create_directories(setup.at_root(std::string(kSpaces) + "/" + folder));
    // This marker makes the spaces folder count as present, so a space folder missing from it is
    // taken for deleted by the user.
    ASSERT_TRUE(setup.marker().write_file(setup.at_root(kSpaces), layout::kSpacesMarker));
    ASSERT_TRUE(layout::write_space_marker(setup.at_root(std::string(kSpaces) + "/" + folder), id));
    setup.dir.write("radice/Spazi di lavoro/" + folder + "/piano.txt", "del team");
    std::filesystem::create_directories(setup.state_dir() + "/spazi");
    // Plain text is enough for a database here, as no engine opens it and the tests look at
    // whether the file is still there.
    setup.dir.write("dati/stati/0123456789abcdef/spazi/" + id + ".db", "stato");
  }
};

TEST_F(FleetArchiveTest, DeselectingAnOpenSpaceFreesItsCopiesFirst) {
  open_space(listed_space("7", "Team"));

  fleet().set_selected("7", false);

  // An open space is not archived at once: it is marked as evicting, while its engine and folder
  // stay until the copies are freed.
  EXPECT_TRUE(fleet().layout.evicting.contains("7"));
  EXPECT_TRUE(fleet().layout.excluded.contains("7"));
  EXPECT_TRUE(fleet().spaces.contains("7"));
  EXPECT_TRUE(setup.dir.exists("radice/Spazi di lavoro/Team"));
  // Loaded again from disk to show that the eviction was saved and not just held in memory.
  EXPECT_TRUE(layout::SpacesLayout::load(setup.state_dir()).evicting.contains("7"));
  ASSERT_EQ(setup.shared->selection().spaces.size(), 1u);
  EXPECT_TRUE(setup.shared->selection().spaces[0].freeing);
  EXPECT_EQ(setup.log_lines_with("spazio 7: da non sincronizzare più").size(), 1u);

  // Selecting the space again while it is still evicting calls the eviction off.
  fleet().set_selected("7", true);
  EXPECT_FALSE(fleet().layout.evicting.contains("7"));
  EXPECT_TRUE(fleet().layout.selected.contains("7"));
}

// With no engine there are no copies to free first, so the same call that starts an eviction for
// an open space moves the folder straight away.
TEST_F(FleetArchiveTest, DeselectingAFolderWithoutEngineSetsItAsideAtOnce) {
  folder_without_engine("7", "Team");

  fleet().set_selected("7", false);

  const std::string aside = std::string(kAside) + "/" + dated("Team");
  EXPECT_FALSE(setup.dir.exists("radice/Spazi di lavoro/Team"));
  EXPECT_EQ(setup.dir.read("radice/" + aside + "/piano.txt"), "del team");
  EXPECT_FALSE(setup.dir.exists("dati/stati/0123456789abcdef/spazi/7.db"));
  const auto saved = layout::SpacesLayout::load(setup.state_dir());
  ASSERT_EQ(saved.archived.size(), 1u);
  EXPECT_EQ(saved.archived[0].path, aside);
  EXPECT_EQ(saved.archived[0].reason, ArchiveReason::kDeselected);
  EXPECT_GT(saved.archived[0].at_ms, 0u);
  // Comparing the whole list also proves that no second notice was sent.
  EXPECT_EQ(setup.notices(), (std::vector<ServiceNotice>{ServiceNotice::WorkspaceArchived{
                                 .path = aside, .reason = ArchiveReason::kDeselected}}));
}

TEST_F(FleetArchiveTest, ASecondFolderOfTheSameNameOnTheSameDayIsNumbered) {
  folder_without_engine("7", "Team");
  fleet().set_selected("7", false);
  // The first "Team" has been moved away by now, so the helper can create the folder again for
  // space 8. Its dated name is taken in the set-aside folder, which leads to the suffix " (2)".
  folder_without_engine("8", "Team");
  fleet().set_selected("8", false);

  EXPECT_EQ(
      setup.dir.read("radice/" + std::string(kAside) + "/" + dated("Team") + " (2)/piano.txt"),
      "del team");
  ASSERT_EQ(fleet().layout.archived.size(), 2u);
  EXPECT_EQ(fleet().layout.archived[1].id, "8");
}

TEST_F(FleetArchiveTest, TheStagingAreaDoesNotGoAlongIntoTheSetAsideFolder) {
  folder_without_engine("7", "Team");
  setup.dir.mkdir("radice/Spazi di lavoro/Team/.~sync-staging");
  // A half-finished download makes the staging area non-empty, so it has to be removed with its
  // contents.
  setup.dir.write("radice/Spazi di lavoro/Team/.~sync-staging/dl-1", "mezzo");

  fleet().archive("7", ArchiveReason::kRevoked);

  const std::string moved = "radice/" + std::string(kAside) + "/" + dated("Team");
  EXPECT_TRUE(setup.dir.exists(moved + "/piano.txt"));
  EXPECT_FALSE(setup.dir.exists(moved + "/.~sync-staging"));
}

TEST_F(FleetArchiveTest, ArchivingASpaceWithoutAFolderOnlyClosesItsEngine) {
  open_space(listed_space("7", "Team"));
  fleet().layout.folders.erase("7");
  // Copied after the folder entry is erased, so the comparison below shows that archive() itself
  // neither queued nor recorded anything.
  const auto before = fleet().layout;

  fleet().archive("7", ArchiveReason::kRevoked);

  EXPECT_FALSE(fleet().spaces.contains("7"));
  EXPECT_FALSE(setup.shared->update([](Shared& s) { return s.states.contains("ws:7"); }));
  EXPECT_EQ(fleet().layout, before);
  EXPECT_TRUE(setup.notices().empty());
}

TEST_F(FleetArchiveTest, AQueuedFolderTheUserDeletedIsDroppedWithItsDatabase) {
  folder_without_engine("7", "Team");
  // The folder goes but the marker of the spaces folder stays, which is the case where the entry
  // may be dropped.
  std::filesystem::remove_all(setup.at_root("Spazi di lavoro/Team"));

  fleet().archive("7", ArchiveReason::kDeselected);

  EXPECT_TRUE(fleet().layout.pending_archive.empty());
  EXPECT_TRUE(fleet().layout.archived.empty());
  EXPECT_FALSE(setup.dir.exists("dati/stati/0123456789abcdef/spazi/7.db"));
  EXPECT_TRUE(setup.notices().empty());
}

TEST_F(FleetArchiveTest, AFolderMissingFromAnUnmarkedSpacesFolderStaysQueued) {
  folder_without_engine("7", "Team");
  std::filesystem::remove_all(setup.at_root("Spazi di lavoro/Team"));
  // Without the marker a missing folder proves nothing, so the entry must stay queued and the
  // database must survive, unlike in the test before.
  std::filesystem::remove(setup.at_root("Spazi di lavoro/.~sync-workspaces"));

  fleet().archive("7", ArchiveReason::kDeselected);

  ASSERT_EQ(fleet().layout.pending_archive.size(), 1u);
  EXPECT_EQ(fleet().layout.pending_archive[0].folder, "Team");
  EXPECT_EQ(setup.dir.read("dati/stati/0123456789abcdef/spazi/7.db"), "stato");
}

TEST_F(FleetArchiveTest, AQueuedFolderSelectedAgainIsTakenBack) {
  folder_without_engine("7", "Team");
  // The set-aside folder cannot be made, so the move waits.
  setup.dir.write("radice/Spazi di lavoro/Non più sincronizzati", "un file");
  fleet().archive("7", ArchiveReason::kDeselected);
  // The failed move puts the entry back in the queue with its folder name, and "Team" is still in
  // its old place.
  ASSERT_EQ(fleet().layout.pending_archive.size(), 1u);
  EXPECT_EQ(setup.log_lines_with("spazio 7: cartella non ancora spostata").size(), 1u);

  fleet().layout.choose("7", true);
  list({listed_space("7", "Team")});
  // Syncing finds the chosen space in the queue and restores its folder entry, so the space opens
  // on the files already there instead of in a new folder.
  EXPECT_EQ(fleet().sync_workspaces(), std::nullopt);

  EXPECT_TRUE(fleet().layout.pending_archive.empty());
  EXPECT_EQ(fleet().layout.folders.at("7").folder, "Team");
  EXPECT_TRUE(fleet().spaces.contains("7"));
  EXPECT_EQ(setup.dir.read("radice/Spazi di lavoro/Team/piano.txt"), "del team");
}

// Starts each test with space 7 open and its folder on disk. What was heard while opening is
// cleared, so that it does not mix with what the test causes.
class FleetEvictionTest : public FleetArchiveTest {
 protected:
  void SetUp() override {
    FleetArchiveTest::SetUp();
    open_space(listed_space("7", "Team"));
    setup.heard.clear();
  }
};

TEST_F(FleetEvictionTest, AFolderOfFreedCopiesOnlyIsRemovedWithItsDatabase) {
  // An empty folder holds no user file, so it must not stop the removal.
  setup.dir.mkdir("radice/Spazi di lavoro/Team/vuota");

  fleet().remove_evicted_space("7");

  EXPECT_FALSE(setup.dir.exists("radice/Spazi di lavoro/Team"));
  EXPECT_FALSE(fleet().spaces.contains("7"));
  EXPECT_FALSE(fleet().layout.folders.contains("7"));
  EXPECT_FALSE(std::filesystem::exists(space_db("7")));
  // is_empty throws for a missing path, so this line also needs the set-aside folder to exist,
  // with nothing left in it.
  EXPECT_TRUE(std::filesystem::is_empty(setup.at_root(kAside)));
  EXPECT_TRUE(fleet().layout.archived.empty());
  EXPECT_EQ(setup.log_lines_with("spazio 7: copie locali eliminate (solo online)").size(), 1u);
}

TEST_F(FleetEvictionTest, AFolderThatIsNotTheSpacesOwnIsSetAsideNotDeleted) {
  // Two reasons to keep a folder, tried in turn: first its marker names another space, then it
  // holds a file of the user's. The first pass closes the space and moves its folder, so the
  // second has to open it again.
  for (const bool user_file : {false, true}) {
    SCOPED_TRACE(user_file);
    if (user_file) {
      open_space(listed_space("7", "Team"));
      setup.dir.write("radice/Spazi di lavoro/Team/nuovo.txt", "mio");
    } else {
      ASSERT_TRUE(layout::write_space_marker(setup.at_root("Spazi di lavoro/Team"), "altro"));
    }

    fleet().remove_evicted_space("7");

    EXPECT_FALSE(setup.dir.exists("radice/Spazi di lavoro/Team"));
    EXPECT_FALSE(fleet().spaces.contains("7"));
    ASSERT_FALSE(fleet().layout.archived.empty());
    EXPECT_EQ(fleet().layout.archived.back().reason, ArchiveReason::kDeselected);
    EXPECT_TRUE(setup.dir.exists("radice/" + fleet().layout.archived.back().path));
  }
  // The last archived entry now comes from the second pass, the one with the user's file.
  EXPECT_EQ(setup.dir.read("radice/" + fleet().layout.archived.back().path + "/nuovo.txt"), "mio");
}

TEST(HasUserFilesTest, TellsUserFilesFromTheClientsAndTheDesktopsOwn) {
  const platform::StandardRules rules(platform::PlatformProfile::kLinux);
  struct Case {
    std::string name;
    std::vector<std::string> files;
    bool user_files;
  };
  // A name ending in a slash stands for an empty folder; the others become files, with their
  // parent folders created as needed.
  const std::vector<Case> cases = {
      {"only ignored files", {".~sync-staging/dl-1", "Thumbs.db", "sotto/.DS_Store"}, false},
      {"an empty folder below", {"sotto/"}, false},
      {"a file deep down", {"a/b/c.txt"}, true},
      {"a file beside ignored ones", {"Thumbs.db", "nota.txt"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TempDir dir;
    for (const std::string& file : c.files) {
      const auto path = std::filesystem::path(dir.path()) / file;
      std::filesystem::create_directories(file.ends_with('/') ? path : path.parent_path());
      if (!file.ends_with('/')) dir.write(file, "x");
    }
    std::vector<std::vector<std::string>> found;
    EXPECT_EQ(has_user_files(rules, dir.path(), found, {}), c.user_files);
    if (c.name == "only ignored files") {
      // The order of a directory walk is not fixed, so the result is sorted first. Capitals sort
      // before small letters, which puts "Thumbs.db" ahead of "sotto". The file in the staging
      // area is ignored too but is not listed.
      std::ranges::sort(found);
      EXPECT_EQ(found,
                (std::vector<std::vector<std::string>>{{"Thumbs.db"}, {"sotto", ".DS_Store"}}));
    }
  }
}

TEST(HasUserFilesTest, ALinkIsTheUsersAndAMissingFolderHasNone) {
  const platform::StandardRules rules(platform::PlatformProfile::kLinux);
  platform::testing::TempDir dir;
  std::vector<std::vector<std::string>> found;
  EXPECT_FALSE(has_user_files(rules, dir.at("manca"), found, {}));

  // The target does not exist, so the link has to count by itself, without being followed.
  std::filesystem::create_symlink("/nowhere", dir.at("link"));
  EXPECT_TRUE(has_user_files(rules, dir.path(), found, {}));
}

}  // namespace
}  // namespace corvessa::service::fleet
