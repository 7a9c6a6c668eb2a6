/*
 * Checks how scanned local items are given to base nodes, using a small world of files and base
 * rows. Each table case starts from a fresh world, changes disk or base, scans, and only then
 * matches, so the scan sees the final disk. The result becomes a map from local path to node id,
 * which makes an unexpected match fail as surely as a missing one. Two further tests cover
 * colliding index entries and the walk up the parent chain with a shared memo.
 */
#include "engine/plan/match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/plan/test_world.h"

namespace corvessa::engine::plan {
namespace {

using test_world::id;
using test_world::path;
using test_world::World;

struct MatchRow {
  std::string name;
  std::function<void(World&)> arrange;
  // Local path to the node it must be matched to; unlisted items match nothing.
  std::map<std::string, std::string> expected;
};

TEST(MatchItems, Table) {
  const std::vector<MatchRow> rows = {
      {.name = "a renamed file follows its identity",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.rename("f", "g");
           },
       .expected = {{"g", "f"}}},
      {.name = "a file rewritten in place keeps its node by path",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.remove("f");
             w.write("f", "altro contenuto");
           },
       .expected = {{"f", "f"}}},
      {.name = "an identity with another size is no match, the path still is",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.file("g", "due");
             // The content outgrows the three bytes recorded, so h fails the size check; nothing
             // is left at the recorded path f, and h stays unmatched.
             w.write("f", "più lungo");
             w.rename("f", "h");
           },
       .expected = {{"g", "g"}}},
      {.name = "hard links are matched by path only",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.rename("f", "g");
             // g and h now share one identity, which the index answers with kNoMatch, and the path
             // left to try, f, no longer exists.
             w.link("g", "h");
           },
       .expected = {}},
      {.name = "a moved folder follows its identity whatever its name",
       .arrange =
           [](World& w) {
             w.folder("a");
             w.folder("b");
             w.rename("a", "b/c");
           },
       .expected = {{"b", "b"}, {"b/c", "a"}}},
      {.name = "a folder where a file was is not that file",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             w.remove("f");
             w.mkdir("f");
           },
       .expected = {}},
      {.name = "of two nodes recorded at one path the smaller id wins",
       .arrange =
           [](World& w) {
             w.file("f", "uno");
             // Without an identity both rows go by path. The twin is copied after the reset, so it
             // has none either; e comes before f in the map and takes the item first.
             w.state.base.at(id("f")).file_id.reset();
             model::BaseRow twin = w.state.base.at(id("f"));
             twin.node_id = id("e");
             w.state.base.emplace(twin.node_id, twin);
           },
       .expected = {{"f", "e"}}},
      {.name = "a base row whose parent is missing has no path",
       .arrange =
           [](World& w) {
             w.folder("a");
             w.file("a/f", "uno");
             // Forces the path walk, which stops at the erased row of a and yields none.
             w.state.base.at(id("a/f")).file_id.reset();
             w.state.base.erase(id("a"));
             w.state.remote.erase(id("a"));
           },
       .expected = {}},
  };
  for (const MatchRow& row : rows) {
    SCOPED_TRACE(row.name);
    World world;
    row.arrange(world);
    world.scan();
    const auto& items = world.state.scan.items;
    const auto matches =
        match_items(world.state.base, world.state.scan, world.state.rules, world.state.root);
    ASSERT_EQ(matches.size(), items.size());
    std::map<std::string, std::string> got;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (matches[i]) got.emplace(items[i].path.as_string(), matches[i]->text());
    }
    EXPECT_EQ(got, row.expected);
  }
}

// Identities that differ only in their high bits hash alike in the low ones
// an index keeps: each renamed file must still find its own node.
TEST(MatchItems, IdentitiesDifferingOnlyInHighBitsStayApart) {
  World world;
  const std::vector<std::string> names = {"a", "b", "c"};
  for (const std::string& name : names) {
    world.file(name, "uno " + name);
    // The new name rules out a match by path, so the identity has to find the node.
    world.rename(name, name + "2");
  }
  world.scan();
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The values are 7, 7 + 2^40 and 7 + 2^41. Multiplied by the index's constant they stay equal
    // below bit 40, so all three get the same tag and, in a 16-slot table, the same first slot;
    // the comparison with the item's full identity separates them.
    const std::uint64_t identity = 7 + (std::uint64_t{k} << 40);
    world.state.base.at(id(names[k])).file_id = identity;
    for (scan::LocalItem& item : world.state.scan.items) {
      if (item.path.as_string() == names[k] + "2") item.meta.file_id = identity;
    }
  }
  const auto& items = world.state.scan.items;
  const auto matches =
      match_items(world.state.base, world.state.scan, world.state.rules, world.state.root);
  std::map<std::string, std::string> got;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (matches[i]) got.emplace(items[i].path.as_string(), matches[i]->text());
  }
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"a2", "a"}, {"b2", "b"}, {"c2", "c"}}));
}

TEST(BasePathMemo, EndsLoopsAndBrokenChainsWithNothing) {
  model::BaseMap base;
  const auto add = [&](const char* node, const char* parent, const char* name) {
    base.emplace(
        id(node),
        model::BaseRow{
            .node_id = id(node), .parent_id = id(parent), .name = name, .local_name = name});
  };
  add("a", "root", "A");
  add("b", "a", "B");
  add("x", "y", "X");
  add("y", "x", "Y");
  add("o", "missing", "O");
  // Shared by the calls below: the walk from x comes back to x's own mark and leaves x and y as
  // none, so y is answered from the memo.
  BasePathMemo memo;
  // The walk collects b, then a, and joins in reverse: empty path, A, A/B.
  EXPECT_EQ(base_path_memo(base, id("b"), id("root"), memo), path("A/B"));
  EXPECT_EQ(base_path_memo(base, id("x"), id("root"), memo), std::nullopt);
  EXPECT_EQ(base_path_memo(base, id("y"), id("root"), memo), std::nullopt);
  EXPECT_EQ(base_path_memo(base, id("o"), id("root"), memo), std::nullopt);
  EXPECT_EQ(base_path_memo(base, id("root"), id("root"), memo), platform::RelPath());
}

}  // namespace
}  // namespace corvessa::engine::plan
