/*
 * Exercises the folder checks, `has_no_user_files` and `unlink_markers` on real temporary folders
 * and symbolic links. The `FolderChecksTest` fixture keeps a data directory and a candidate folder
 * apart; `bind`, `mark` and `spaces_marker` each plant one kind of ownership evidence, and `check`
 * and `login` reduce the answers to an optional error kind. Several tests build up the folder step
 * by step, so their expectations depend on the statements before them.
 */
#include "service/account/folder_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "service/account/folder_owner.h"
#include "service/account/state_dir.h"
#include "service/account/unlink_markers.h"
#include "service/layout/marker.h"

namespace corvessa::service::account {
namespace {

using platform::testing::TempDir;
using Kind = ServiceError::Kind;

constexpr std::string_view kUrl = "https://archivio.example.it";
constexpr std::string_view kEmail = "anna@example.it";
// Shares the server with `kEmail`, so refusals of a foreign account rest on the address alone.
constexpr std::string_view kOther = "bruno@example.it";

// Case is ignored at the top level, so "THUMBS.DB" and ".~SYNC-qualcosa" do not count, but inside
// the staging folder "dl-" is case-sensitive and "DL-abc" is user data. "desktop.ini.bak" shows
// that desktop names must match whole.
TEST(HasNoUserFilesTest, Table) {
  struct Case {
    std::vector<std::string> files;
    bool none;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{".DS_Store", "Desktop.ini", "THUMBS.DB", ".Localized", ".~sync-owner"}, true},
      {{".~sync-staging/dl-abc"}, true},
      {{".~sync-staging/DL-abc"}, false},
      {{".~sync-staging/parte"}, false},
      {{".~SYNC-qualcosa"}, true},
      {{"desktop.ini.bak"}, false},
      {{"a"}, false},
  };
  for (const Case& c : cases) {
    TempDir folder;
    for (const std::string& file : c.files) {
      if (file.find('/') != std::string::npos) folder.mkdir(file.substr(0, file.find('/')));
      folder.write(file, "x");
    }
    EXPECT_EQ(has_no_user_files(folder.path()), c.none) << (c.files.empty() ? "" : c.files[0]);
  }
  EXPECT_TRUE(has_no_user_files("/nessuna/cartella/qui"));
}

class FolderChecksTest : public ::testing::Test {
 protected:
  // Leaves a binding in the data directory but no owner marker, so `check_folder` has to find the
  // account through the states. A test that needs both must call `mark` after `bind`.
  void bind(std::string_view email) {
    ASSERT_TRUE(open_state(data_.path(), Binding::normalised(kUrl, email, folder_.path())));
    ::unlink(folder_.at(".~sync-owner").c_str());
  }
  void mark(std::string_view email) {
    ASSERT_TRUE(FolderOwner::normalised(kUrl, email).write(folder_.path()));
  }
  // The marker goes inside a child folder, since `check_folder` looks for it there and not in the
  // folder itself.
  void spaces_marker(std::string_view email) {
    folder_.mkdir("Spazi");
    ASSERT_TRUE(layout::RootMarker::normalised(kUrl, email)
                    .write_file(folder_.at("Spazi"), layout::kSpacesMarker));
  }
  // No value means the folder is accepted without a confirmation.
  std::optional<Kind> check() {
    auto answer = check_folder(data_.path(), kUrl, kEmail, folder_.path());
    if (!answer) return answer.error().kind();
    return answer.value() == FolderConfirmation::kNeeded ? std::optional(Kind::kFolderUnknownOwner)
                                                         : std::nullopt;
  }
  std::optional<Kind> login() {
    auto answer = check_login_folder(data_.path(), kUrl, kEmail, folder_.path());
    if (!answer) return answer.error().kind();
    return std::nullopt;
  }
  TempDir data_;
  TempDir folder_;
};

// kFolderUnknownOwner stands for "confirmation needed".
TEST_F(FolderChecksTest, CheckFolderRows) {
  EXPECT_EQ(check(), std::nullopt) << "no user files";
  folder_.write("a.txt", "x");
  EXPECT_EQ(check(), Kind::kFolderUnknownOwner) << "unknown owner";
  mark(kEmail);
  EXPECT_EQ(check(), std::nullopt) << "our marker";
  mark(kOther);
  EXPECT_EQ(check(), Kind::kFolderInUse) << "foreign marker";
  ::unlink(folder_.at(".~sync-owner").c_str());
  // The foreign owner marker had to go first: while readable, it would decide the answer before
  // child folders are scanned.
  spaces_marker(kEmail);
  EXPECT_EQ(check(), std::nullopt) << "our spaces marker";
  spaces_marker(kOther);
  EXPECT_EQ(check(), Kind::kFolderInUse) << "foreign spaces marker";
}

TEST_F(FolderChecksTest, CheckFolderBindings) {
  folder_.write("a.txt", "x");
  bind(kEmail);
  EXPECT_EQ(check(), std::nullopt) << "our binding";
  spaces_marker(kEmail);
  forget_account(data_.path(), kUrl, kEmail);
  bind(kOther);
  // The state scan returns its refusal before child folders are read, so our marker in "Spazi" is
  // not reached.
  EXPECT_EQ(check(), Kind::kFolderInUse) << "foreign binding beats our spaces marker";
}

TEST_F(FolderChecksTest, AnotherAccountsFolderHoweverItsPathIsWritten) {
  folder_.write("a.txt", "x");
  bind(kOther);
  mark(kOther);
  // Each spelling leads back to the folder through a component that does not exist. Opened
  // unnormalised, such a path would fail, `has_no_user_files` would return true and both checks
  // would accept another account's folder.
  for (const std::string& written :
       {folder_.at("nessuna/.."), folder_.at("nessuna/../"), folder_.at("./nessuna/altra/../..")}) {
    SCOPED_TRACE(written);
    const auto change = check_folder(data_.path(), kUrl, kEmail, written);
    ASSERT_FALSE(change);
    EXPECT_EQ(change.error().kind(), Kind::kFolderInUse);
    const auto setup = check_login_folder(data_.path(), kUrl, kEmail, written);
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().kind(), Kind::kFolderInUse);
  }
}

TEST_F(FolderChecksTest, ChooseFolderNeedsConfirmation) {
  folder_.write("a.txt", "x");
  auto refused = choose_folder(data_.path(), kUrl, kEmail, folder_.path(), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::kFolderUnknownOwner);
  EXPECT_TRUE(choose_folder(data_.path(), kUrl, kEmail, folder_.path(), true));
  mark(kOther);
  // A foreign marker is refused even with the confirmation given.
  auto in_use = choose_folder(data_.path(), kUrl, kEmail, folder_.path(), true);
  ASSERT_FALSE(in_use);
  EXPECT_EQ(in_use.error().kind(), Kind::kFolderInUse);
}

TEST_F(FolderChecksTest, CheckLoginFolderRows) {
  mark(kOther);
  // The marker is a client entry, so the folder still counts as free of user files and its foreign
  // owner is not looked at.
  EXPECT_EQ(login(), std::nullopt) << "only a marker";
  folder_.write("a.txt", "x");
  EXPECT_EQ(login(), Kind::kFolderInUse) << "foreign marker";
  ::unlink(folder_.at(".~sync-owner").c_str());
  EXPECT_EQ(login(), Kind::kFolderNotEmpty) << "no marker";
  mark(kEmail);
  // Nothing in `data_` binds this folder yet, and the login check wants a binding beside the
  // marker.
  EXPECT_EQ(login(), Kind::kFolderNotEmpty) << "our marker, no state directory";
  bind(kEmail);
  mark(kEmail);
  EXPECT_EQ(login(), std::nullopt) << "our marker and binding";
}

TEST(ValidateLocalRootTest, Table) {
  TempDir home;
  home.mkdir("dati");
  home.mkdir("dati/app");
  home.mkdir("Corvessa");
  const std::vector<std::string> guarded = {home.at("dati/app")};
  // `casa` leads back to the home folder and `sistema` to a system folder, so judging by spelling
  // alone would let both through.
  ASSERT_EQ(::symlink(home.path().c_str(), home.at("casa").c_str()), 0);
  ASSERT_EQ(::symlink("/etc", home.at("sistema").c_str()), 0);
  struct Case {
    std::string folder;
    bool accepted;
  };
  // `dati` is refused for containing the guarded `dati/app`, and `dati/app/sotto` for lying below
  // it. In "casa/nessuna/.." the link resolves to the home folder first, then "nessuna/.." is
  // dropped, which leaves the home folder.
  const std::vector<Case> cases = {
      {"relativa/cartella", false},
      {"/", false},
      {"/usr", false},
      {"/usr/share", true},
      {"/Volumes", false},
      {home.path(), false},
      {home.at("Corvessa"), true},
      {home.at("dati"), false},
      {home.at("dati/app"), false},
      {home.at("dati/app/sotto"), false},
      {home.at("dati/../dati"), false},
      // A missing folder and ".." after it: the path leads where it leads.
      {home.at("nessuna/.."), false},
      {home.at("nessuna/../"), false},
      {home.at("nessuna//altra/../.."), false},
      {home.at("dati/nessuna/../app"), false},
      {"/etc/nessuna/..", false},
      {"/tmp/nessuna/..", false},
      {"/nessuna/..", false},
      {home.at("Corvessa/nessuna/.."), true},
      {home.at("Corvessa//"), true},
      // Links to refused folders.
      {home.at("casa"), false},
      {home.at("casa/nessuna/.."), false},
      {home.at("sistema"), false},
      {home.at("sistema/nessuna/.."), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate_local_root(c.folder, home.path(), guarded).has_value(), c.accepted)
        << c.folder;
  }
  // With no home and nothing guarded, only the relative path can cause the refusal.
  auto refused = validate_local_root("x", std::nullopt, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::kLocalFolder);
}

// Markers are expected to go from the folder and two levels below it, but no deeper. A folder or a
// link that merely carries a marker's name must stay, and so must the files behind the links.
TEST(UnlinkMarkersTest, DepthAndLinks) {
  TempDir folder;
  TempDir outside;
  outside.write(".~sync-owner", "x");
  folder.write(".~sync-owner", "x");
  folder.mkdir("Spazi");
  folder.write("Spazi/.~sync-workspaces", "x");
  folder.mkdir("Spazi/Team");
  folder.write("Spazi/Team/.~sync-workspace", "x");
  folder.write("Spazi/Team/notes.txt", "x");
  folder.mkdir("Spazi/Team/Sotto");
  folder.write("Spazi/Team/Sotto/.~sync-share", "x");
  folder.mkdir(".~sync-staging");
  folder.write(".~sync-staging/.~sync-owner", "x");
  folder.mkdir("Spazi/.~sync-owner");
  ASSERT_EQ(::symlink(outside.path().c_str(), folder.at("fuori").c_str()), 0);
  ASSERT_EQ(::symlink(outside.at(".~sync-owner").c_str(), folder.at("Spazi/.~sync-shared").c_str()),
            0);

  unlink_markers(folder.path());

  EXPECT_FALSE(folder.exists(".~sync-owner"));
  EXPECT_FALSE(folder.exists("Spazi/.~sync-workspaces"));
  EXPECT_FALSE(folder.exists("Spazi/Team/.~sync-workspace"));
  EXPECT_TRUE(folder.exists("Spazi/Team/notes.txt"));
  EXPECT_TRUE(folder.exists("Spazi/Team/Sotto/.~sync-share")) << "three levels down";
  EXPECT_TRUE(folder.exists(".~sync-staging/.~sync-owner"));
  EXPECT_TRUE(folder.exists("Spazi/.~sync-owner")) << "a folder of that name";
  EXPECT_TRUE(folder.exists("Spazi/.~sync-shared")) << "a link is no marker file";
  EXPECT_TRUE(outside.exists(".~sync-owner"));
}

// Empty staging folders go, at the root and two levels down alike; the one holding "old-1" must
// stay with its file.
TEST(UnlinkMarkersTest, EmptyStagingFoldersGoAndOnesWithFilesStay) {
  TempDir folder;
  folder.mkdir(".~sync-staging");
  folder.mkdir("Spazi");
  folder.mkdir("Spazi/Team");
  folder.mkdir("Spazi/Team/.~sync-staging");
  folder.mkdir("Spazi/Altro");
  folder.mkdir("Spazi/Altro/.~sync-staging");
  folder.write("Spazi/Altro/.~sync-staging/old-1", "x");

  unlink_markers(folder.path());

  EXPECT_FALSE(folder.exists(".~sync-staging"));
  EXPECT_FALSE(folder.exists("Spazi/Team/.~sync-staging"));
  EXPECT_TRUE(folder.exists("Spazi/Altro/.~sync-staging/old-1"));
}

}  // namespace
}  // namespace corvessa::service::account
