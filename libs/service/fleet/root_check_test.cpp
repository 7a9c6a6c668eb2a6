/*
 * Runs the root checks against real folders in a temporary directory, writing, swapping and
 * removing marker files between calls. The personal checks look for this account's owner marker;
 * the following one may also move its view to a new folder or write a marker still owed. The
 * perimeter and website-backup checks need two markers at once, one in the root and one in the
 * folder itself. Calls build on each other within a test, since the folders, and for an owed
 * marker the check itself, keep their state.
 */
#include "service/fleet/root_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rules.h"
#include "platform/std_fs.h"
#include "platform/testing/hooked_fs.h"
#include "platform/testing/temp_dir.h"
#include "service/account/folder_owner.h"
#include "service/account/owed_marker.h"
#include "service/fleet/reserved_names.h"
#include "service/layout/marker.h"

namespace corvessa::service::fleet {
namespace {

using engine::exec::RootStatus;

// The two accounts share a server and differ only in email, so a check that compared the server
// alone would take one for the other.
const layout::RootMarker kAccount =
    layout::RootMarker::normalised("https://archivio.example", "anna@example.com");
const layout::RootMarker kOther =
    layout::RootMarker::normalised("https://archivio.example", "bruno@example.com");

// The synchronised folder "radice" with a space's folder "radice/Team" in it.
class RootCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.mkdir("radice");
    dir_.mkdir("radice/Team");
  }

  std::string root() const { return dir_.at("radice"); }
  std::string folder() const { return dir_.at("radice/Team"); }
  // Writes the owner marker at the top of the root; a later call for another account takes the
  // place of the earlier one.
  void own_root(const layout::RootMarker& account) const {
    ASSERT_TRUE(account::FolderOwner::normalised(account.server_url, account.email)
                    .write(root())
                    .has_value());
  }
  // Opens a new handle on `at` for each call. Only kOurs counts as true: kAway and kNoSpace both
  // give false.
  bool check(const engine::exec::RootCheck& check, const std::string& at) const {
    auto fs = platform::StdFs::open(at);
    EXPECT_TRUE(fs.has_value());
    return check(*fs) == engine::exec::RootStatus::kOurs;
  }

  platform::testing::TempDir dir_;
  // Numbers the names that replaced roots are moved to, so that a second swap does not land on the
  // first.
  int swaps_ = 0;
};

TEST_F(RootCheckTest, ThePersonalRootIsOursOnlyWithThisAccountsOwnerMarker) {
  const auto personal = personal_root_check(kAccount);
  EXPECT_FALSE(check(personal, root()));
  own_root(kOther);
  EXPECT_FALSE(check(personal, root()));
  own_root(kAccount);
  EXPECT_TRUE(check(personal, root()));
}

TEST_F(RootCheckTest, ThePersonalViewFollowsTheRootsPathOnlyToAFolderOfOurs) {
  // Opened on the empty mount point of a disk that is away.
  auto opened = platform::StdFs::open(root());
  ASSERT_TRUE(opened.has_value());
  HiddenDirFs view(std::move(*opened),
                   std::make_shared<platform::StandardRules>(platform::PlatformProfile::kLinux),
                   std::make_shared<ReservedNames>());
  // No marker is owed here, so the check only reads: an unmarked folder stays unmarked.
  const auto check = following_personal_root_check(kAccount, view);
  EXPECT_EQ(check(view), RootStatus::kAway);

  // Another folder in its place, not ours: the view does not go there.
  const auto swap_in = [&](const std::string& folder) {
    // The old root is moved aside, not deleted, so the folder the view holds still exists while
    // the path leads to another one.
    std::filesystem::rename(root(), dir_.at("via-" + std::to_string(++swaps_)));
    std::filesystem::rename(folder, root());
  };
  dir_.mkdir("altrui");
  dir_.write("altrui/nota.txt", "x");
  swap_in(dir_.at("altrui"));
  EXPECT_EQ(check(view), RootStatus::kAway);
  const auto theirs = view.metadata(platform::RelPath({"nota.txt"}));
  // Either an error or an empty result will do; what matters is that the other folder's file is
  // not seen through the view.
  EXPECT_TRUE(!theirs || !*theirs);

  // The disk is back.
  dir_.mkdir("disco");
  dir_.write("disco/mio.txt", "x");
  ASSERT_TRUE(account::FolderOwner::normalised(kAccount.server_url, kAccount.email)
                  .write(dir_.at("disco"))
                  .has_value());
  swap_in(dir_.at("disco"));
  // The folder the view holds still has no marker, so this answer comes from follow_root, which
  // finds the marker in the folder now at the path.
  EXPECT_EQ(check(view), RootStatus::kOurs);
  const auto mine = view.metadata(platform::RelPath({"mio.txt"}));
  ASSERT_TRUE(mine.has_value());
  EXPECT_TRUE(mine->has_value());
}

TEST_F(RootCheckTest, AnOwedMarkerIsWrittenThroughTheEnginesHandleOnceThereIsRoom) {
  auto opened = platform::StdFs::open(root());
  ASSERT_TRUE(opened.has_value());
  HiddenDirFs view(std::move(*opened),
                   std::make_shared<platform::StandardRules>(platform::PlatformProfile::kLinux),
                   std::make_shared<ReservedNames>());
  auto hooks = std::make_shared<platform::testing::FsHooks>();
  auto inner = platform::StdFs::open(root());
  ASSERT_TRUE(inner.has_value());
  // A second handle on the same folder, with hooks that can fake a full disk. The check reads and
  // writes the marker through this one, and falls back on `view` only when the marker is not ours.
  const platform::testing::HookedFs handle(std::make_unique<platform::StdFs>(std::move(*inner)),
                                           hooks);
  dir_.mkdir("stato");
  const std::string state = dir_.at("stato");
  account::owe_marker(state, root());
  ASSERT_TRUE(account::marker_owed(state, root()));
  // Left by the start's own try on the full disk.
  dir_.write("radice/.~sync-owner", "");
  // The check carries the owed flag from call to call, so the calls below must go to this same
  // object.
  const auto check =
      following_personal_root_check(kAccount, view, OwedMarker{.state_dir = state, .owed = true});

  hooks->disk_full = true;
  EXPECT_EQ(check(handle), RootStatus::kNoSpace);
  // The empty marker was removed before the try, and a file the failed try created is removed
  // after it, so nothing torn is left.
  EXPECT_FALSE(std::filesystem::exists(root() + "/.~sync-owner"));
  // The debt is struck off only after the marker has been read back as ours.
  EXPECT_TRUE(account::marker_owed(state, root()));

  hooks->disk_full = false;
  EXPECT_EQ(check(handle), RootStatus::kOurs);
  EXPECT_EQ(account::FolderOwner::read(root()),
            account::FolderOwner::normalised(kAccount.server_url, kAccount.email));
  EXPECT_FALSE(account::marker_owed(state, root()));

  // Paid once: a marker gone later is a folder not ours, never written again.
  std::filesystem::remove(root() + "/.~sync-owner");
  // The flag was cleared when the marker was paid, so the check writes nothing and asks the view,
  // which finds no marker at the path either.
  EXPECT_EQ(check(handle), RootStatus::kAway);
  EXPECT_FALSE(std::filesystem::exists(root() + "/.~sync-owner"));
}

TEST_F(RootCheckTest, APerimeterFolderNeedsItsOwnMarkerInsideAnOwnedRoot) {
  using Mark = std::function<void(const std::string& folder)>;
  // `mark` writes the marker the check expects into the folder, `mark_other` one with a different
  // id or account.
  struct Case {
    std::string name;
    engine::exec::RootCheck check;
    Mark mark;
    Mark mark_other;
  };
  // Writes the file directly, so a case can choose the exact bytes: "s1" followed by a line break
  // must still read as the id "s1".
  const auto share_marker = [](std::string id) {
    return [id](const std::string& folder) { std::ofstream(folder + "/.~sync-share") << id; };
  };
  const std::vector<Case> cases = {
      {"space", perimeter_root_check(root(), kAccount, layout::kSpaceMarker, "7"),
       [](const std::string& folder) { (void)layout::write_space_marker(folder, "7"); },
       [](const std::string& folder) { (void)layout::write_space_marker(folder, "8"); }},
      {"share", perimeter_root_check(root(), kAccount, layout::kShareMarker, "s1"),
       share_marker("s1\n"), share_marker("s2")},
      {"website backup", plesk_root_check(root(), kAccount),
       [](const std::string& folder) { (void)kAccount.write_file(folder, layout::kPleskMarker); },
       [](const std::string& folder) { (void)kOther.write_file(folder, layout::kPleskMarker); }},
  };
  for (const Case& c : cases) {
    // An earlier case leaves the root owned, so the owner marker is removed before each one
    // starts.
    SCOPED_TRACE(c.name);
    ::unlink(dir_.at("radice/.~sync-owner").c_str());
    c.mark_other(folder());
    EXPECT_FALSE(check(c.check, folder()));
    c.mark(folder());
    EXPECT_FALSE(check(c.check, folder())) << "root without its owner marker";
    own_root(kAccount);
    // Only now do both markers match; the steps before had the wrong folder marker, then the right
    // one in an unowned root.
    EXPECT_TRUE(check(c.check, folder()));
    c.mark_other(folder());
    // The root is still owned, so the folder's own marker alone decides this refusal.
    EXPECT_FALSE(check(c.check, folder()));
  }
}

}  // namespace
}  // namespace corvessa::service::fleet
