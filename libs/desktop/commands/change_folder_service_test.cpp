#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json/write.h"
#include "desktop/commands/folder.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/service_app.h"

namespace corvessa::desktop::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using service::testing::ServiceSetup;
using testing::run_command;

void put_file(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "della casa";
}

// The real service behind a change of folder.
TEST(ChangeFolderServiceTest, NothingOutsideTheChosenFolderReachesTheArchive) {
  desktop::testing::ServiceApp s;
  const fs::path home = *s.t.paths->home();
  put_file(home / "privato.txt");
  put_file(home / "Corvessa" / "dentro.txt");
  const auto change_to = [&](const std::string& folder) {
    return run_command(s.t.app, "change_folder",
                       R"({"localRoot":)" + base::json::write_compact(folder) +
                           R"(,"confirmUnknownOwner":true})")
        .envelope();
  };

  // The home folder, behind a folder that does not exist.
  EXPECT_EQ(change_to((home / "nessuna").string() + "/.."), R"({"err":{"kind":"local_folder"}})");
  EXPECT_EQ(change_to((home / "Corvessa" / "nessuna").string() + "/.."), R"({"ok":null})");
  ASSERT_TRUE(ServiceSetup::eventually(
      [&] { return s.archive.archive->content("dentro.txt").has_value(); }, 60s));
  EXPECT_FALSE(s.archive.archive->find("privato.txt").has_value());
  EXPECT_FALSE(s.archive.archive->find("Corvessa").has_value());
  EXPECT_FALSE(fs::exists(home / "nessuna"));
  EXPECT_FALSE(fs::exists(home / "Corvessa" / "nessuna"));
  EXPECT_EQ(settings::load(*s.t.paths).local_root, (home / "Corvessa").string());
}

}  // namespace
}  // namespace corvessa::desktop::commands
