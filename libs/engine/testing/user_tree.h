#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

// A synchronised tree as its user sees it, on either side, and a readable
// comparison of two of them for test failures.
namespace corvessa::engine::testing {

enum class ItemKind { kFile, kFolder, kOther };

struct TreeItem {
  ItemKind kind = ItemKind::kFile;
  std::uint64_t size = 0;
  // A file's bytes; empty for the other kinds.
  std::string content;

  friend bool operator==(const TreeItem&, const TreeItem&) = default;
};

// For readable test failures.
void PrintTo(const TreeItem& item, std::ostream* out);

// Relative "/"-joined paths to their items.
using UserTree = std::map<std::string, TreeItem>;

// The tree below a real folder, links not followed (a link or special file is
// kOther). The staging folder and the owner marker at the top are the
// client's own and left out; anything else, a leftover temporary move name
// included, shows as the user would see it.
UserTree local_tree(std::string_view root);

// One line per difference, in path order: empty when the trees are equal.
std::string tree_diff(const UserTree& local, const UserTree& remote);

// For EXPECT_TRUE(same_trees(local_tree(dir), archive.tree())).
::testing::AssertionResult same_trees(const UserTree& local, const UserTree& remote);

}  // namespace corvessa::engine::testing
