#include "service/fleet/root_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"
#include "service/account/folder_owner.h"
#include "service/layout/marker.h"

namespace corvessa::service::fleet {
namespace {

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
  void own_root(const layout::RootMarker& account) const {
    ASSERT_TRUE(account::FolderOwner::normalised(account.server_url, account.email)
                    .write(root())
                    .has_value());
  }
  bool check(const engine::exec::RootCheck& check, const std::string& at) const {
    auto fs = platform::StdFs::open(at);
    EXPECT_TRUE(fs.has_value());
    return check(*fs);
  }

  platform::testing::TempDir dir_;
};

TEST_F(RootCheckTest, ThePersonalRootIsOursOnlyWithThisAccountsOwnerMarker) {
  const auto personal = personal_root_check(kAccount);
  EXPECT_FALSE(check(personal, root()));
  own_root(kOther);
  EXPECT_FALSE(check(personal, root()));
  own_root(kAccount);
  EXPECT_TRUE(check(personal, root()));
}

TEST_F(RootCheckTest, APerimeterFolderNeedsItsOwnMarkerInsideAnOwnedRoot) {
  using Mark = std::function<void(const std::string& folder)>;
  struct Case {
    std::string name;
    engine::exec::RootCheck check;
    Mark mark;
    Mark mark_other;
  };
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
    SCOPED_TRACE(c.name);
    ::unlink(dir_.at("radice/.~sync-owner").c_str());
    c.mark_other(folder());
    EXPECT_FALSE(check(c.check, folder()));
    c.mark(folder());
    EXPECT_FALSE(check(c.check, folder())) << "root without its owner marker";
    own_root(kAccount);
    EXPECT_TRUE(check(c.check, folder()));
    c.mark_other(folder());
    EXPECT_FALSE(check(c.check, folder()));
  }
}

}  // namespace
}  // namespace corvessa::service::fleet
