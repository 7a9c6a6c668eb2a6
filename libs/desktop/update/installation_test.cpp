/*
 * Tests which packages a check looks for and when the client may replace its own AppImage. The
 * fixture lays out an image file and a mount folder in a temporary directory, and each test
 * changes one circumstance at a time: the package kind, the file named by APPIMAGE, or the
 * relation between APPDIR and the program. The last test covers reading the update server from the
 * configuration.
 */
#include "desktop/update/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace corvessa::desktop::update {
namespace {

using start::PackageKind;

class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("Corvessa.AppImage", "old");
    dir_.mkdir("montato");
  }
  std::string appimage() const { return dir_.at("Corvessa.AppImage"); }
  // As the runtime mounts the image and starts the program in it.
  std::string appdir() const { return dir_.at("montato"); }
  // This file is never created: the path is judged by its place below the mount folder, and that
  // works without it.
  std::filesystem::path program() const { return dir_.at("montato/usr/bin/corvessa"); }

  platform::testing::TempDir dir_;
};

TEST_F(InstallationTest, PlatformKeysAndWhoInstalls) {
  const std::vector<std::string> both = {"linux-x86_64-appimage", "linux-x86_64"};
  const std::vector<std::string> plain = {"linux-x86_64"};
  struct Case {
    PackageKind kind;
    std::optional<std::string> appimage;
    std::vector<std::string> keys;
    bool self_installs;
  };
  // APPIMAGE does not make an AppImage of a deb: that row keeps both keys and gets no target. With
  // an unknown kind, the variable decides, and even an empty one narrows the keys to the general
  // package.
  const std::vector<Case> cases = {
      {PackageKind::kAppImage, appimage(), both, true},
      {PackageKind::kUnknown, appimage(), plain, true},
      // An AppImage all the same, but with no file to replace.
      {PackageKind::kUnknown, "", plain, false},
      {PackageKind::kAppImage, std::nullopt, both, false},
      {PackageKind::kDeb, appimage(), both, false},
      {PackageKind::kRpm, std::nullopt, both, false},
      {PackageKind::kUnknown, std::nullopt, both, false},
  };
  for (const Case& c : cases) {
    // `appdir` and `program` fit together in every row, so only the kind and APPIMAGE can change
    // the outcome.
    const UpdatePlan plan = plan_for({.version = "1.7.3",
                                      .kind = c.kind,
                                      .appimage = c.appimage,
                                      .appdir = appdir(),
                                      .program = program()});
    EXPECT_EQ(plan.platform_keys, c.keys) << c.appimage.value_or("(unset)");
    EXPECT_EQ(plan.target.has_value(), c.self_installs) << c.appimage.value_or("(unset)");
  }
}

TEST_F(InstallationTest, OnlyAWritableRegularFileIsReplaced) {
  EXPECT_EQ(self_update_target(appimage()), std::filesystem::path(appimage()));
  dir_.mkdir("folder");
  ::symlink(appimage().c_str(), dir_.at("link").c_str());
  // In order: unset, empty, a relative path, a missing file, a folder, and a link to the very file
  // that was accepted above.
  for (const std::optional<std::string>& named :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("Corvessa.AppImage"), std::optional(dir_.at("missing")),
        std::optional(dir_.at("folder")), std::optional(dir_.at("link"))}) {
    EXPECT_EQ(self_update_target(named), std::nullopt) << named.value_or("(unset)");
  }
  // Root may write whatever the mode bits say, so the read-only case can be tested only as another
  // user.
  if (::geteuid() != 0) {
    ::chmod(appimage().c_str(), 0555);
    EXPECT_EQ(self_update_target(appimage()), std::nullopt);
  }
}

// APPIMAGE names a replaceable file in every row, so it is runs_inside alone that must keep the
// target empty.
TEST_F(InstallationTest, VariablesInheritedFromAnotherImageReplaceNothing) {
  dir_.mkdir("altra");
  struct Case {
    std::string name;
    std::optional<std::string> appdir;
    std::filesystem::path program;
  };
  // The last two rows would pass a plain comparison of text prefixes: "montato-2" begins like
  // "montato", and "montato/../corvessa" leaves the folder again.
  const std::vector<Case> cases = {
      {"no APPDIR", std::nullopt, program()},
      {"empty APPDIR", "", program()},
      {"another image's APPDIR", dir_.at("altra"), program()},
      {"a program outside the image", appdir(), dir_.at("corvessa")},
      {"a name that only begins like the image", appdir(), dir_.at("montato-2/corvessa")},
      {"a way out through ..", appdir(), dir_.at("montato/../corvessa")},
  };
  for (const Case& c : cases) {
    const UpdatePlan plan = plan_for({.version = "1.7.3",
                                      .kind = PackageKind::kAppImage,
                                      .appimage = appimage(),
                                      .appdir = c.appdir,
                                      .program = c.program});
    EXPECT_EQ(plan.target, std::nullopt) << c.name;
    EXPECT_FALSE(runs_inside(c.appdir, c.program)) << c.name;
  }
  EXPECT_TRUE(runs_inside(appdir(), program()));
  // A slash at the end of APPDIR must not count as one more component to match.
  EXPECT_TRUE(runs_inside(appdir() + "/", program()));
}

// An endpoint with another path and a text that is not valid JSON both give an empty address, not
// an error.
TEST(UpdateServer, IsTheStableEndpointWithoutItsPath) {
  EXPECT_EQ(
      update_server(
          R"({"plugins":{"updater":{"endpoints":["https://u.example/stable/latest.json"]}}})"),
      "https://u.example");
  EXPECT_EQ(update_server(R"({"plugins":{"updater":{"endpoints":["https://u.example/x.json"]}}})"),
            "");
  EXPECT_EQ(update_server("{"), "");
}

}  // namespace
}  // namespace corvessa::desktop::update
