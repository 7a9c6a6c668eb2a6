/*
 * Checks the folder listing against a real temporary folder, and the tree comparison against maps
 * built by hand with file and kFolder. The diff cases spell out the exact output, Italian words
 * and quoting included, so a change of wording in tree_diff has to be made here too.
 */
#include "engine/testing/user_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace corvessa::engine::testing {
namespace {

using platform::testing::TempDir;
using ::testing::HasSubstr;

// Takes the size from the content, as local_tree does, so an expected item cannot disagree with
// itself.
TreeItem file(std::string content) {
  return TreeItem{.kind = ItemKind::kFile, .size = content.size(), .content = content};
}
const TreeItem kFolder{.kind = ItemKind::kFolder};

TEST(LocalTree, ListsWhatTheUserSeesButTheClientsOwnEntries) {
  TempDir dir;
  dir.mkdir("docs");
  dir.mkdir("docs/vuota");
  dir.write("docs/a.txt", "uno");
  dir.write("vuoto.txt", "");
  dir.mkdir(".~sync-staging");
  // A file inside the top staging folder shows that the walk does not go into it; neither path
  // appears in the expected tree.
  dir.write(".~sync-staging/dl-1-2", "a metà");
  dir.write(".~sync-owner", "anna@example.com");
  // Only the top staging folder and marker are the client's; these the user
  // sees.
  dir.mkdir("docs/.~sync-staging");
  dir.write("docs/.~sync-owner", "altro");
  // The beginning of this name is shared with the client's own entries, but they are left out by
  // exact name, so this one has to be listed.
  dir.write(".~sync-mv-0a", "rimasto");
  // The target is relative to the link's own folder, so the link points at the real docs. It must
  // still appear as a single kOther item, with nothing listed below it.
  ASSERT_EQ(::symlink("docs", dir.at("collegamento").c_str()), 0);

  const UserTree expected = {
      {".~sync-mv-0a", file("rimasto")},
      {"collegamento", TreeItem{.kind = ItemKind::kOther}},
      {"docs", kFolder},
      {"docs/.~sync-owner", file("altro")},
      {"docs/.~sync-staging", kFolder},
      {"docs/a.txt", file("uno")},
      {"docs/vuota", kFolder},
      {"vuoto.txt", file("")},
  };
  EXPECT_EQ(local_tree(dir.path()), expected);
}

TEST(TreeDiff, NamesEveryDifferenceOnItsOwnLineInPathOrder) {
  const std::string long_text(100, 'x');
  struct Case {
    std::string name;
    UserTree local;
    UserTree remote;
    std::vector<std::string> lines;
  };
  // In the content case both files have 2 bytes, so only the bytes themselves can tell them apart.
  // In the last case the remote a sorts before the local b, and c, equal on both sides, adds no
  // line.
  const std::vector<Case> cases = {
      {"equal", {{"a", file("1")}, {"d", kFolder}}, {{"a", file("1")}, {"d", kFolder}}, {}},
      {"only local", {{"a", file("12")}}, {}, {"solo in locale: \"a\" (file di 2 byte \"12\")"}},
      {"only remote", {}, {{"d", kFolder}}, {"solo nell'archivio: \"d\" (cartella)"}},
      {"content",
       {{"a", file("ab")}},
       {{"a", file("ac")}},
       {"diverso: \"a\": in locale file di 2 byte \"ab\", nell'archivio file di 2 byte \"ac\""}},
      {"kind",
       {{"a", kFolder}},
       {{"a", file("")}},
       {"diverso: \"a\": in locale cartella, nell'archivio file di 0 byte \"\""}},
      {"long content is cut",
       {{"a", file(long_text)}},
       {},
       {"solo in locale: \"a\" (file di 100 byte \"" + std::string(40, 'x') + "\"...)"}},
      {"order and control characters",
       {{"b\n", file("")}, {"c", kFolder}},
       {{"a", kFolder}, {"c", kFolder}},
       {"solo nell'archivio: \"a\" (cartella)", "solo in locale: \"b\\n\" (file di 0 byte \"\")"}},
  };
  for (const Case& c : cases) {
    std::string expected;
    // Each line ends in a newline, the last one too, and a case without lines expects an empty
    // string.
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(tree_diff(c.local, c.remote), expected) << c.name;
  }
}

TEST(SameTrees, FailsWithTheDiff) {
  EXPECT_TRUE(same_trees({{"a", kFolder}}, {{"a", kFolder}}));
  const ::testing::AssertionResult result = same_trees({{"a", kFolder}}, {});
  EXPECT_FALSE(result);
  EXPECT_THAT(result.message(), HasSubstr("solo in locale: \"a\" (cartella)"));
}

}  // namespace
}  // namespace corvessa::engine::testing
