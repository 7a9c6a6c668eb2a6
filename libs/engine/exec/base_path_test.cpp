/*
 * Checks the climb from a node to the root on a small hand-made set of base rows, covering both
 * spellings of the root and the chains that never reach one. Each case turns the resulting path
 * into text, so a missing path and the root's empty path stay distinct.
 */
#include "engine/exec/base_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvessa::engine::exec {
namespace {

using protocol::NodeId;

// Each spec is node id, parent id, server name, local name, in that order; a repeated id would
// overwrite the earlier row.
model::BaseMap rows(const std::vector<std::vector<std::string>>& specs) {
  model::BaseMap base;
  for (const auto& s : specs) {
    base[NodeId(s[0])] = model::BaseRow{
        .node_id = NodeId(s[0]), .parent_id = NodeId(s[1]), .name = s[2], .local_name = s[3]};
  }
  return base;
}

TEST(BasePathOf, JoinsLocalNamesUpToTheRoot) {
  const NodeId root("r");
  // Server and local names differ in case, so a path built from the wrong field would read
  // "Docs/A.txt" and fail.
  const auto base = rows({{"d", "r", "Docs", "docs"},
                          {"f", "d", "A.txt", "a.txt"},
                          {"s", "0", "Top", "top"},
                          {"orphan", "gone", "x", "x"},
                          {"l1", "l2", "a", "a"},
                          {"l2", "l1", "b", "b"}});
  struct Case {
    std::string node;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"r", ""},
      {"f", "docs/a.txt"},
      {"s", "top"},  // "0" stands for the root too
      {"orphan", std::nullopt},
      {"l1", std::nullopt},  // a loop ends
      {"unknown", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = base_path_of(base, NodeId(c.node), root);
    EXPECT_EQ(path.transform([](const auto& p) { return p.as_string(); }), c.path) << c.node;
  }
}

}  // namespace
}  // namespace corvessa::engine::exec
