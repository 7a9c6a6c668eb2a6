/*
 * Tests how registered folder names act on the personal root: HiddenDirFs leaves them out of
 * listings, and ReservedRootRules refuses paths that begin with them. The listing tests work on a
 * real temporary directory and change the registry between calls, since the view and the test
 * share one registry.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "service/fleet/hidden_dir_fs.h"
#include "service/fleet/reserved_root_rules.h"

namespace corvessa::service::fleet {
namespace {

using platform::NameIssue;
using platform::PlatformProfile;
using platform::RelPath;
using platform::StandardRules;
using platform::testing::TempDir;

// A temporary root with its rules and registry. The profile decides how names are compared, so a
// test can run the same folders under Windows or Linux rules.
struct Root {
  explicit Root(PlatformProfile profile = PlatformProfile::kLinux)
      : rules(std::make_shared<StandardRules>(profile)),
        reserved(std::make_shared<ReservedNames>()) {}

  // Opens a new view at each call, while the registry is shared, so a role set earlier in the test
  // already counts.
  HiddenDirFs fs() const {
    return HiddenDirFs(*platform::StdFs::open(dir.path()), rules, reserved);
  }

  std::vector<std::string> names(const RelPath& path) const {
    auto listing = fs().read_dir_links(path);
    EXPECT_TRUE(listing.has_value());
    std::vector<std::string> out;
    for (const auto& entry : listing->entries) out.push_back(entry.name);
    // The prefix keeps links apart from entries, so a link that shows up cannot pass for a folder
    // of the same name.
    for (const auto& link : listing->links) out.push_back("link:" + link);
    // Sorted, so that expectations do not depend on the order of the listing.
    std::ranges::sort(out);
    return out;
  }

  TempDir dir;
  std::shared_ptr<StandardRules> rules;
  std::shared_ptr<ReservedNames> reserved;
};

TEST(HiddenDirFsTest, HidesReservedFoldersAndLinksOnlyAtTheRoot) {
  Root root;
  root.dir.mkdir("Spazi di lavoro");
  root.dir.mkdir("Documenti");
  // The reserved name again, one level down, where it must stay visible.
  root.dir.mkdir("Documenti/Spazi di lavoro");
  ASSERT_EQ(::symlink("Documenti", root.dir.at("Condivisi").c_str()), 0);
  set_reserved(*root.reserved, "workspaces", "Spazi di lavoro");
  set_reserved(*root.reserved, "shared", "Condivisi");

  // A link that was not hidden would appear here as "link:Condivisi".
  EXPECT_EQ(root.names(RelPath()), std::vector<std::string>{"Documenti"});
  EXPECT_EQ(root.names(RelPath::parse("Documenti")), std::vector<std::string>{"Spazi di lavoro"});
  auto entries = root.fs().read_dir(RelPath());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, "Documenti");
  // Direct operations inside a hidden folder still reach the disk.
  EXPECT_TRUE(root.fs().create_dir(RelPath::parse("Spazi di lavoro/Team")).has_value());
  EXPECT_TRUE(root.dir.exists("Spazi di lavoro/Team"));
}

TEST(HiddenDirFsTest, ComparesNamesByTheRulesKey) {
  Root root(PlatformProfile::kWindows);
  root.dir.mkdir("spazi di lavoro");
  set_reserved(*root.reserved, "workspaces", "Spazi di lavoro");
  // Under the Windows profile "spazi" and "Spazi" give the same key, so the folder is hidden;
  // under the Linux one below they differ and it stays visible.
  EXPECT_EQ(root.names(RelPath()), std::vector<std::string>{});

  Root linux_root;
  linux_root.dir.mkdir("spazi di lavoro");
  set_reserved(*linux_root.reserved, "workspaces", "Spazi di lavoro");
  EXPECT_EQ(linux_root.names(RelPath()), std::vector<std::string>{"spazi di lavoro"});
}

TEST(HiddenDirFsTest, ReplacedAndClearedRolesShowTheirOldFoldersAgain) {
  Root root;
  root.dir.mkdir("Backup");
  root.dir.mkdir("Backup vecchio");
  set_reserved(*root.reserved, "plesk", "Backup vecchio");
  // The second set replaces the first, as a role holds one folder: only "Backup" is hidden now.
  set_reserved(*root.reserved, "plesk", "Backup");
  EXPECT_EQ(root.names(RelPath()), std::vector<std::string>{"Backup vecchio"});
  clear_reserved(*root.reserved, "plesk");
  EXPECT_EQ(root.names(RelPath()), (std::vector<std::string>{"Backup", "Backup vecchio"}));
}

TEST(ReservedRootRulesTest, RefusesOnlyAReservedFirstComponent) {
  auto plain = std::make_shared<StandardRules>(PlatformProfile::kLinux);
  auto reserved = std::make_shared<ReservedNames>();
  const ReservedRootRules rules(plain, reserved);
  // Nothing is registered yet, so this path passes; the same rules object refuses it once the role
  // is set below.
  EXPECT_EQ(rules.check_path(10, RelPath::parse("Spazi di lavoro/x.txt")), std::nullopt);

  set_reserved(*reserved, "workspaces", "Spazi di lavoro");
  struct Case {
    std::string path;
    std::optional<NameIssue> expected;
  };
  // The line-break case takes its expected value from the plain rules, so it proves that other
  // paths are handed on to them, whatever they answer.
  const std::vector<Case> cases = {
      {"Spazi di lavoro/x.txt", NameIssue::ReservedName{}},
      {"Spazi di lavoro", NameIssue::ReservedName{}},
      {"Documenti/Spazi di lavoro", std::nullopt},
      {"Documenti/a\nb", plain->check_path(10, RelPath::parse("Documenti/a\nb"))},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules.check_path(10, RelPath::parse(c.path)), c.expected) << c.path;
  }
  // A lone name is not tied to the root, so even a reserved one passes here.
  EXPECT_EQ(rules.check_name("Spazi di lavoro"), std::nullopt);
  EXPECT_EQ(rules.name_key("ABC"), plain->name_key("ABC"));
  EXPECT_EQ(rules.ascii_key(), plain->ascii_key());
}

}  // namespace
}  // namespace corvessa::service::fleet
