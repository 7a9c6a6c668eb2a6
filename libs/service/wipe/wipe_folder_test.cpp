/*
 * Exercises wipe_folder, report_of and clear_dir on real files in a temporary folder. The fixture
 * gives the folder a valid owner marker and puts a second folder beside it, whose file must
 * survive whatever links point there. The before_descend callback serves to change the tree in the
 * middle of a walk, which makes races repeatable.
 */
#include "service/wipe/wipe_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/temp_dir.h"
#include "service/wipe/clear_dir.h"

namespace corvessa::service::wipe {
namespace {

using account::FolderOwner;
using platform::testing::TempDir;

const FolderOwner kOwner = FolderOwner::normalised("https://archivio.example", "anna@example.it");

class WipeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.mkdir("cartella");
    tmp_.mkdir("fuori");
    tmp_.write("fuori/bersaglio.txt", "da non toccare");
    // With this marker in place, wipe() gets past the owner check; tests of a refusal build other
    // folders or pass another home.
    ASSERT_TRUE(kOwner.write(root()));
  }

  std::string root() const { return tmp_.at("cartella"); }
  Outcome wipe(const BeforeDescend& before_descend = nullptr) const {
    return wipe_folder(root(), kOwner, tmp_.at("casa"), {tmp_.at("dati")}, before_descend);
  }
  // Includes the marker, so an empty result also means that the marker was removed. The order is
  // whatever the directory gives.
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root())) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  TempDir tmp_;
};

TEST_F(WipeFolderTest, EmptiesNestedReadOnlyEntriesAndRemovesLinksAsLinks) {
  tmp_.mkdir("cartella/a");
  tmp_.mkdir("cartella/a/b");
  tmp_.write("cartella/a/b/sola-lettura.txt", "x");
  tmp_.write("cartella/primo.txt", "y");
  ::chmod(tmp_.at("cartella/a/b/sola-lettura.txt").c_str(), 0400);
  ::chmod(tmp_.at("cartella/a/b").c_str(), 0500);
  ::chmod(tmp_.at("cartella/a").c_str(), 0500);
  ASSERT_EQ(::symlink(tmp_.at("fuori").c_str(), tmp_.at("cartella/a/verso-fuori").c_str()), 0);
  ASSERT_EQ(::symlink(tmp_.at("fuori/bersaglio.txt").c_str(), tmp_.at("cartella/file").c_str()), 0);

  const Outcome outcome = wipe();
  ASSERT_TRUE(outcome);
  // The four are sola-lettura.txt, primo.txt and the two links. The folders a and b and the owner
  // marker are removed without being counted.
  EXPECT_EQ(*outcome, (Counts{.removed = 4, .errors = 0}));
  EXPECT_TRUE(tmp_.exists("cartella"));
  EXPECT_TRUE(left().empty());
  EXPECT_EQ(tmp_.read("fuori/bersaglio.txt"), "da non toccare");
}

TEST_F(WipeFolderTest, AFolderSwappedForALinkDuringTheWalkIsNotFollowed) {
  tmp_.mkdir("cartella/sotto");
  tmp_.write("cartella/sotto/mio.txt", "m");
  const std::string moved = tmp_.at("spostata");
  const std::string outside = tmp_.at("fuori");
  // Called just before the walk enters a folder: the real one is moved away and a link to the
  // outside folder takes its name.
  const Outcome outcome = wipe([&](int folder, const std::string& name) {
    if (name != "sotto") return;
    ASSERT_EQ(::renameat(folder, name.c_str(), AT_FDCWD, moved.c_str()), 0);
    ASSERT_EQ(::symlinkat(outside.c_str(), folder, name.c_str()), 0);
  });
  ASSERT_TRUE(outcome);
  // The link that took the folder's place is removed, never entered.
  EXPECT_EQ(*outcome, (Counts{.removed = 1, .errors = 0}));
  EXPECT_TRUE(left().empty());
  EXPECT_EQ(tmp_.read("fuori/bersaglio.txt"), "da non toccare");
  // The moved folder keeps its file, because the walk did not enter it under its new name either.
  EXPECT_EQ(tmp_.read("spostata/mio.txt"), "m");
}

// When fondo is about to be entered, sotto has already been listed, so arrivato.txt is not among
// the names to remove. f.txt goes and counts as 1, then sotto cannot be removed because it is not
// empty, which gives the 1 error.
TEST_F(WipeFolderTest, AfterErrorsTheMarkerStays) {
  tmp_.mkdir("cartella/sotto");
  tmp_.mkdir("cartella/sotto/fondo");
  tmp_.write("cartella/sotto/fondo/f.txt", "f");
  // A file that turns up in a folder already listed keeps that folder.
  const Outcome outcome = wipe([&](int, const std::string& name) {
    if (name == "fondo") tmp_.write("cartella/sotto/arrivato.txt", "nuovo");
  });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (Counts{.removed = 1, .errors = 1}));
  // One error is enough to keep the marker, so a later wipe still recognises the folder as this
  // account's.
  EXPECT_EQ(FolderOwner::read(root()), kOwner);
  EXPECT_TRUE(tmp_.exists("cartella/sotto/arrivato.txt"));
}

TEST_F(WipeFolderTest, RefusedFoldersAreLeftUntouched) {
  tmp_.write("cartella/documento.txt", "d");
  tmp_.write("solo-file", "");
  tmp_.mkdir("finto");
  // The link leads to a marker that does name kOwner, so reading through it would accept the
  // folder. It is refused because the marker must be a regular file.
  ASSERT_EQ(
      ::symlink(tmp_.at("cartella/.~sync-owner").c_str(), tmp_.at("finto/.~sync-owner").c_str()),
      0);
  tmp_.write("finto/documento.txt", "d");
  tmp_.mkdir("altrui");
  // A genuine marker for the same server but another email, so the comparison of owners is what
  // refuses it.
  ASSERT_TRUE(FolderOwner::normalised("https://archivio.example", "bruno@example.it")
                  .write(tmp_.at("altrui")));
  tmp_.write("altrui/documento.txt", "d");

  struct Case {
    std::string folder;
    std::optional<std::string> home;
    Refused refused;
  };
  // The third case has a matching marker and is refused because the folder is the home itself,
  // which shows that the path check comes before the marker check.
  const std::vector<Case> cases = {
      {tmp_.at("manca"), std::nullopt, Refused::kMissing},
      {tmp_.at("solo-file"), std::nullopt, Refused::kMissing},
      {root(), root(), Refused::kNotAllowed},
      {tmp_.at("finto"), std::nullopt, Refused::kNoMarker},
      {tmp_.at("altrui"), std::nullopt, Refused::kNoMarker},
  };
  for (const Case& c : cases) {
    const Outcome outcome = wipe_folder(c.folder, kOwner, c.home, {});
    ASSERT_FALSE(outcome) << c.folder;
    EXPECT_EQ(outcome.error(), c.refused) << c.folder;
  }
  // A refusal comes before the first deletion, so the documents are still there.
  EXPECT_TRUE(tmp_.exists("cartella/documento.txt"));
  EXPECT_TRUE(tmp_.exists("finto/documento.txt"));
  EXPECT_TRUE(tmp_.exists("altrui/documento.txt"));
}

TEST(WipeReportTest, FollowsTheOutcome) {
  using protocol::WipeDoneReport;
  struct Case {
    Outcome outcome;
    WipeDoneReport report;
  };
  // A missing folder reports no error, while the other two refusals report one, since there the
  // files may still exist.
  const std::vector<Case> cases = {
      {Counts{.removed = 7, .errors = 2}, {.removed_files = 7, .errors = 2}},
      {std::unexpected(Refused::kMissing), {.removed_files = 0, .errors = 0}},
      {std::unexpected(Refused::kNoMarker), {.removed_files = 0, .errors = 1}},
      {std::unexpected(Refused::kNotAllowed), {.removed_files = 0, .errors = 1}},
  };
  for (const Case& c : cases) {
    const WipeDoneReport report = report_of(c.outcome);
    EXPECT_EQ(report.removed_files, c.report.removed_files);
    EXPECT_EQ(report.errors, c.report.errors);
  }
  EXPECT_EQ(display_name(Refused::kNoMarker), "NoMarker");
}

TEST(ClearDirTest, KeepsOnlyTheNamedEntriesAndNeverFollowsLinks) {
  TempDir tmp;
  tmp.mkdir("fuori");
  tmp.write("fuori/resta.txt", "r");
  tmp.mkdir("dati");
  tmp.mkdir("dati/EBWebView");
  tmp.write("dati/EBWebView/profilo", "p");
  tmp.write("dati/.~sync-wipe-pending.json", "{}");
  tmp.mkdir("dati/stati");
  tmp.mkdir("dati/stati/abc");
  tmp.write("dati/stati/abc/stato.db", "s");
  ::chmod(tmp.at("dati/stati/abc").c_str(), 0500);
  tmp.write("dati/prima-scelta.json", "{}");
  // The name is not among those kept, so the link goes, but the file in the folder it points to
  // must remain.
  ASSERT_EQ(::symlink(tmp.at("fuori").c_str(), tmp.at("dati/logs").c_str()), 0);

  clear_dir(tmp.at("dati"), {"EBWebView", ".~sync-wipe-pending.json"});
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.at("dati"))) {
    left.push_back(entry.path().filename());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".~sync-wipe-pending.json", "EBWebView"}));
  // A kept entry is left with its content, not just its name.
  EXPECT_TRUE(tmp.exists("dati/EBWebView/profilo"));
  EXPECT_TRUE(tmp.exists("fuori/resta.txt"));
}

}  // namespace
}  // namespace corvessa::service::wipe
