/*
 * Checks what opening a fleet makes of the things already on disk: marked folders, saved layouts,
 * a damaged database and the first-choice file. The tests prepare files, layouts or markers in a
 * FleetSetup before calling open(), because adoption, migration and recovery are expected to be
 * finished when it returns. They then compare the fleet in memory with the shared status, the
 * layouts loaded back from the state folder and the log lines. Where transfers matter, the test
 * itself drives fleet->main until it is idle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/fleet/fleet.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::fleet {
namespace {

using testing::FleetSetup;

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  // This form of the iterator throws when the folder does not exist, so a wrong path fails the
  // test rather than giving an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator promises no order; sorting makes the result repeatable.
  std::ranges::sort(names);
  return names;
}

TEST(FleetOpenTest, AdoptsTheSpacesFolderMarkedForThisAccount) {
  FleetSetup setup;
  setup.dir.mkdir("radice/Spazi di lavoro");
  // Adoption rests on the marker's contents: the next test uses the same folder name with another
  // account's marker and expects no adoption.
  ASSERT_TRUE(setup.marker().write_file(setup.at_root("Spazi di lavoro"), layout::kSpacesMarker));

  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  EXPECT_EQ(fleet->layout.folder_name, "Spazi di lavoro");
  EXPECT_EQ(fleet->layout.archive_name, "Non più sincronizzati");
  // Written at once, so the next start does not search again.
  const auto saved = layout::SpacesLayout::load(setup.state_dir());
  EXPECT_EQ(saved.folder_name, "Spazi di lavoro");
  EXPECT_EQ(saved.archive_name, "Non più sincronizzati");
  // Exactly one line, so a folder recognised twice during one opening would fail here.
  EXPECT_EQ(setup.log_lines_with("cartella degli spazi riconosciuta: Spazi di lavoro").size(), 1u);
  EXPECT_EQ(setup.shared->status().workspaces.folder_name, "Spazi di lavoro");
}

TEST(FleetOpenTest, IgnoresAFolderMarkedForAnotherAccount) {
  FleetSetup setup;
  setup.dir.mkdir("radice/Spazi di lavoro");
  // The server is the same and only the email differs, which must be enough to make the folder
  // foreign.
  const layout::RootMarker other{.server_url = std::string(FleetSetup::kServer),
                                 .email = "bruno@example.com"};
  ASSERT_TRUE(other.write_file(setup.at_root("Spazi di lavoro"), layout::kSpacesMarker));

  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  // The folder name stays unset: a foreign folder is neither adopted nor treated as an error that
  // stops the opening.
  EXPECT_EQ(fleet->layout.folder_name, std::nullopt);
}

TEST(FleetOpenTest, KeepsTheAdoptedSpacesFolderOutOfThePersonalArchive) {
  FleetSetup setup;
  setup.dir.mkdir("radice/Spazi di lavoro");
  ASSERT_TRUE(setup.marker().write_file(setup.at_root("Spazi di lavoro"), layout::kSpacesMarker));
  // One file lies inside the adopted folder and one beside it. The second must reach the archive,
  // which proves that the engine really ran and that the folder's absence there is not just a lack
  // of work.
  setup.dir.write("radice/Spazi di lavoro/piano.txt", "del team");
  setup.dir.write("radice/mio.txt", "mio");

  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  ASSERT_TRUE(fleet->main.run_until_idle(50).has_value());
  EXPECT_EQ(setup.archive->content("mio.txt"), "mio");
  EXPECT_FALSE(setup.archive->find("Spazi di lavoro").has_value());
}

TEST(FleetOpenTest, ThePersonalEngineWorksOnlyInARootWithItsOwnerMarker) {
  FleetSetup setup;
  // The root folder and its contents stay in place; only the owner marker goes, so the stop below
  // can come from nothing but its absence.
  std::filesystem::remove(setup.at_root(".~sync-owner"));
  setup.dir.write("radice/mio.txt", "mio");
  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  const auto stopped = fleet->main.sync_once();
  // An unavailable root is a successful result carrying a stop reason, not an error, so both
  // levels are checked.
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->stopped,
            engine::events::StopReason(engine::events::StopReason::LocalRootUnavailable{}));
  EXPECT_FALSE(setup.archive->find("mio.txt").has_value());

  // The same open engine picks up the work once the marker is back, with no need to open the fleet
  // again.
  setup.mark_root();
  ASSERT_TRUE(fleet->main.run_until_idle(50).has_value());
  EXPECT_EQ(setup.archive->content("mio.txt"), "mio");
}

TEST(FleetOpenTest, ARootThatIsAFileIsALocalFolderError) {
  FleetSetup setup;
  // The root directory is replaced by a plain file of the same name, so the path exists but cannot
  // serve as a folder.
  std::filesystem::remove_all(setup.root());
  setup.dir.write("radice", "non una cartella");

  auto fleet = setup.open();
  ASSERT_FALSE(fleet.has_value());
  EXPECT_EQ(fleet.error().kind(), ServiceError::Kind::kLocalFolder);
}

TEST(FleetOpenTest, SetsADamagedDatabaseAsideAndStartsAfresh) {
  FleetSetup setup;
  // The bytes are put where the main database is expected, before the fleet opens. They form no
  // valid database, yet opening must still succeed.
  setup.dir.write("dati/stati/0123456789abcdef/stato.db", std::string(4096, 'x'));

  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  std::string aside;
  // What follows the prefix is not known to the test, so the state folder is searched for it; the
  // name found is used again for the content and log checks.
  for (const std::string& name : names_in(setup.state_dir())) {
    if (name.starts_with("stato.db.corrotto-")) aside = name;
  }
  ASSERT_FALSE(aside.empty());
  // The damaged file must be kept byte for byte, since it is set aside and not repaired in place.
  EXPECT_EQ(setup.dir.read("dati/stati/0123456789abcdef/" + aside), std::string(4096, 'x'));
  const auto lines = setup.log_lines_with("stato locale rovinato");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("AVVISO"), std::string::npos);
  // The file's name only, not where it lies.
  EXPECT_NE(lines[0].find("come " + aside + " e ripreso"), std::string::npos);
  EXPECT_EQ(lines[0].find(setup.state_dir()), std::string::npos);
}

TEST(FleetOpenTest, TheFirstChoiceFileHoldsDownloadsOfAFreshPerimeter) {
  FleetSetup setup;
  setup.archive->put_file("docs/a.txt", "uno");
  setup.dir.write("dati/prima-scelta.json", "{}");

  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  EXPECT_TRUE(fleet->first_choice);
  EXPECT_TRUE(setup.shared->status().first_choice);
  // Opening must leave the file there while the choice is pending, or a restart would no longer
  // know that it has to wait.
  EXPECT_TRUE(setup.dir.exists("dati/prima-scelta.json"));
  ASSERT_TRUE(fleet->main.run_until_idle(50).has_value());
  // Even after the engine has gone idle nothing is downloaded: the remote folder must not appear
  // in the root.
  EXPECT_FALSE(std::filesystem::exists(setup.at_root("docs")));
  // The remote listing still arrives, for the choice itself.
  fleet->update_selection_view();
  const SelectionView selection = setup.shared->selection();
  EXPECT_TRUE(selection.first_choice);
  EXPECT_TRUE(selection.ready);
  ASSERT_EQ(selection.folders.size(), 1u);
  EXPECT_EQ(selection.folders[0].name, "docs");
}

TEST(FleetOpenTest, TheFirstChoiceFileIsDroppedOnceThePerimeterSynchronised) {
  FleetSetup setup;
  setup.archive->put_file("a.txt", "uno");
  {
    auto fleet = setup.open();
    ASSERT_TRUE(fleet.has_value());
    ASSERT_TRUE(fleet->main.run_until_idle(50).has_value());
    // Makes sure the first run really synchronised before the file is written; otherwise this
    // would be the fresh perimeter of the previous test.
    ASSERT_TRUE(std::filesystem::exists(setup.at_root("a.txt")));
  }
  // Written after the inner block has destroyed the first fleet, so the second opening finds both
  // the file and a database with a finished synchronisation.
  setup.dir.write("dati/prima-scelta.json", "{}");

  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  EXPECT_FALSE(fleet->first_choice);
  EXPECT_FALSE(setup.shared->status().first_choice);
  EXPECT_FALSE(setup.dir.exists("dati/prima-scelta.json"));
}

TEST(FleetOpenTest, MigratesTheOldWebsiteBackupLayout) {
  struct Case {
    std::optional<std::string> folder;
    bool ask_continue;
    bool deselected;
  };
  // Two old layouts: one with a folder name must lead to the question whether to continue, and one
  // without must end as deselected. Each case gets its own FleetSetup, so nothing saved by the
  // first reaches the second.
  for (const Case& c : {Case{"Backup Plesk", true, false}, Case{std::nullopt, false, true}}) {
    FleetSetup setup;
    layout::PleskLayout old;
    old.folder_name = c.folder;
    ASSERT_TRUE(old.save(setup.state_dir()));

    auto fleet = setup.open();
    ASSERT_TRUE(fleet.has_value());
    const auto saved = layout::PleskLayout::load(setup.state_dir());
    EXPECT_EQ(saved.version, 1u);
    EXPECT_EQ(saved.ask_continue, c.ask_continue) << c.folder.value_or("no folder");
    EXPECT_EQ(saved.deselected, c.deselected) << c.folder.value_or("no folder");
    // The set-aside folder's name is always chosen.
    EXPECT_EQ(saved.archive_name, "Non più sincronizzati");
    // The layout in memory and the one on disk must agree, or a later save would undo part of the
    // migration.
    EXPECT_EQ(fleet->plesk_layout, saved);
    EXPECT_EQ(setup.shared->status().plesk_backup.ask_continue, c.ask_continue);
  }
}

TEST(FleetOpenTest, RegistersTheSpecialFoldersAsReserved) {
  FleetSetup setup;
  layout::PleskLayout plesk;
  plesk.version = 1;
  plesk.folder_name = "Backup Plesk";
  plesk.aside_name = "Backup Plesk - copie locali";
  ASSERT_TRUE(plesk.save(setup.state_dir()));
  layout::SharesLayout shares;
  shares.folder_name = "Condivisi con me";
  ASSERT_TRUE(shares.save(setup.state_dir()));

  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  // The third name is in neither saved layout: opening the fleet has to choose it and reserve it
  // as well.
  for (const char* name : {"Backup Plesk", "Backup Plesk - copie locali", "Non più sincronizzati",
                           "Condivisi con me"}) {
    EXPECT_TRUE(is_reserved(*fleet->rules, *fleet->reserved, name)) << name;
  }
  // No spaces folder was marked or saved here, so its usual name must stay free for the user's own
  // files.
  EXPECT_FALSE(is_reserved(*fleet->rules, *fleet->reserved, "Spazi di lavoro"));
}

TEST(FleetOpenTest, RefusesASecondPerimeterOnTheOpenDatabase) {
  FleetSetup setup;
  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  // Three spellings of one path, plain, with "/./" and with "/../", must all be refused: claims
  // stand for the file, not for the text of its path.
  EXPECT_FALSE(fleet->databases.claim(setup.db_path()));
  EXPECT_FALSE(fleet->databases.claim(setup.state_dir() + "/./stato.db"));
  EXPECT_FALSE(
      fleet->databases.claim(setup.data_dir() + "/stati/../stati/0123456789abcdef/stato.db"));
  EXPECT_TRUE(fleet->databases.claim(setup.state_dir() + "/spazi/abc.db"));
  // Giving the claim back makes the same path available again, which shows that the refusals came
  // from the claim alone.
  fleet->databases.release(setup.db_path());
  EXPECT_TRUE(fleet->databases.claim(setup.db_path()));
}

}  // namespace
}  // namespace corvessa::service::fleet
