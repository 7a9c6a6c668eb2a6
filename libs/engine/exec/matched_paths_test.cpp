/*
 * Checks the ties by path and by node through the public methods, with small hand-made cases and a
 * long random run against a plain map. `items_at` makes the scan items and `entries` reads the
 * whole content back, so a test can compare everything that is left and not just the paths it
 * thought of. The cases mix paths of items with others, because the two are stored apart, and make
 * ties on both sides of the first `forget`, which builds the table by node.
 */
#include "engine/exec/matched_paths.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvessa::engine::exec {
namespace {

using platform::RelPath;
using protocol::NodeId;

std::shared_ptr<const std::vector<scan::LocalItem>> items_at(
    const std::vector<std::string>& paths) {
  auto items = std::make_shared<std::vector<scan::LocalItem>>();
  for (const auto& path : paths) items->push_back({.path = RelPath::parse(path), .meta = {}});
  return items;
}

// The emplace fails on a path visited twice, so this also checks that no path is reported from
// both stores.
std::map<RelPath, NodeId> entries(const MatchedPaths& matched) {
  std::map<RelPath, NodeId> out;
  matched.for_each([&](const RelPath& path, const NodeId& node) {
    EXPECT_TRUE(out.emplace(path, node).second) << path;
  });
  return out;
}

TEST(MatchedPaths, ThePlanTiesAreFoundByPath) {
  const MatchedPaths matched(items_at({"a", "a/b.txt", "c.txt"}),
                             {NodeId("na"), std::nullopt, NodeId("nc")});
  struct Case {
    std::string path;
    std::optional<NodeId> want;
  };
  // The last three are paths no item has; one differs from an item's path in case alone.
  const std::vector<Case> cases = {
      {"a", NodeId("na")},     {"a/b.txt", std::nullopt}, {"c.txt", NodeId("nc")},
      {"C.txt", std::nullopt}, {"a/c.txt", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(matched.find(RelPath::parse(c.path)), c.want);
  }
  EXPECT_EQ(entries(matched), (std::map<RelPath, NodeId>{{RelPath::parse("a"), NodeId("na")},
                                                         {RelPath::parse("c.txt"), NodeId("nc")}}));
}

// Every change and look-up agrees with a plain map from path to node, for
// paths of scan items and others, however ties move between them.
TEST(MatchedPaths, BehavesAsAMapFromPathToNode) {
  std::vector<std::string> item_paths;
  std::vector<std::optional<NodeId>> plan_nodes;
  std::map<RelPath, NodeId> model;
  for (int i = 0; i < 40; ++i) {
    // Item 7 becomes d2/f7.
    item_paths.push_back("d" + std::to_string(i % 5) + "/f" + std::to_string(i));
    // Every third item starts untied, so 14 of the 40 have no node in the plan.
    plan_nodes.push_back(i % 3 == 0 ? std::nullopt : std::optional(NodeId(std::to_string(i))));
    if (plan_nodes.back()) model.emplace(RelPath::parse(item_paths.back()), *plan_nodes.back());
  }
  MatchedPaths matched(items_at(item_paths), plan_nodes);

  // The fixed seed repeats the same steps at each run, so a failing step number can be reproduced.
  std::mt19937 random(16);
  const auto any_path = [&] {
    const auto n = random() % 60;
    // Numbers from 40 to 59 give paths that no item has, about a third of the draws.
    return RelPath::parse(n < 40 ? item_paths[n] : "nuovi/f" + std::to_string(n));
  };
  // With 50 nodes for 60 paths, several paths often share a node, and 40 to 49 are nodes the plan
  // never used.
  const auto any_node = [&] { return NodeId(std::to_string(random() % 50)); };
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 5) {
      case 4: {
        const auto item = random() % item_paths.size();
        const NodeId node = any_node();
        matched.tie(item, node);
        model.insert_or_assign(RelPath::parse(item_paths[item]), node);
        break;
      }
      case 0: {
        const RelPath path = any_path();
        const NodeId node = any_node();
        matched.insert_or_assign(path, node);
        model.insert_or_assign(path, node);
        break;
      }
      case 1: {
        const RelPath path = any_path();
        matched.erase(path);
        model.erase(path);
        break;
      }
      case 2: {
        const NodeId node = any_node();
        matched.forget(node);
        // Forgetting a node removes all its paths, while erasing removes a single one.
        std::erase_if(model, [&](const auto& entry) { return entry.second == node; });
        break;
      }
      default: {
        const RelPath path = any_path();
        const auto want = model.find(path);
        // Stops at the first difference, since later steps would only repeat its effects.
        ASSERT_EQ(matched.find(path),
                  want == model.end() ? std::nullopt : std::optional(want->second))
            << "step " << step << " " << path;
      }
    }
  }
  EXPECT_EQ(entries(matched), model);
}

// Ties made before the first forget, by item and by path, are found by it
// as much as those made after.
TEST(MatchedPaths, ForgetFindsTiesMadeBeforeAndAfterItsFirstUse) {
  MatchedPaths matched(items_at({"a", "b", "c", "d"}),
                       {NodeId("na"), std::nullopt, std::nullopt, NodeId("nd")});
  matched.tie(1, NodeId("nb"));
  // This path belongs to item 2, so the tie is stored by item as the others are.
  matched.insert_or_assign(RelPath::parse("c"), NodeId("nc"));
  matched.tie(3, NodeId("nx"));
  // The first forget builds the table from the ties of this moment: na, nb, nc and nx.
  matched.forget(NodeId("nb"));
  matched.tie(0, NodeId("ny"));
  matched.tie(2, NodeId("ny"));
  // By now na and nc are outdated candidates for items 0 and 2, nd was replaced before the table
  // existed, and only nx still unties something.
  for (const char* node : {"na", "nc", "nd", "nx"}) matched.forget(NodeId(node));
  EXPECT_EQ(entries(matched), (std::map<RelPath, NodeId>{{RelPath::parse("a"), NodeId("ny")},
                                                         {RelPath::parse("c"), NodeId("ny")}}));
  // Both items were tied after the table was built, so they are found through the later ties
  // alone.
  matched.forget(NodeId("ny"));
  EXPECT_TRUE(entries(matched).empty());
}

TEST(MatchedPaths, AnEmptyOneTakesTiesOfAnyPath) {
  MatchedPaths matched;
  matched.insert_or_assign(RelPath::parse("docs"), NodeId("d"));
  EXPECT_TRUE(matched.contains(RelPath::parse("docs")));
  matched.forget(NodeId("d"));
  EXPECT_FALSE(matched.contains(RelPath::parse("docs")));
}

}  // namespace
}  // namespace corvessa::engine::exec
