/*
 * Checks how a NodeTable numbers nodes, links them to their parents and lists their children. The
 * fixture fills a base map and a remote map, and each test builds one table over both and looks
 * nodes up by id. One test uses a small tree with known slots, the other enough parents outside
 * both maps to make the index grow.
 */
#include "engine/plan/nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::engine::plan {
namespace {

using protocol::NodeId;

NodeId node_id(const std::string& text) { return NodeId(text); }

class NodeTableTest : public ::testing::Test {
 protected:
  // The id is both the map key and a field of the row; the table reads the key.
  void add_base(const std::string& node, const std::string& parent) {
    base_.emplace(node_id(node), model::BaseRow{.node_id = node_id(node), .parent_id = node_id(parent)});
  }
  void add_remote(const std::string& node, const std::string& parent) {
    remote_.emplace(node_id(node), model::RemoteRow{.node_id = node_id(node), .parent_id = node_id(parent)});
  }

  // A missing id is recorded as a failure but does not stop the test; kNoSlot must then not be
  // used as an index.
  Slot slot(const NodeTable& table, const std::string& node) {
    const auto found = table.find(node_id(node));
    EXPECT_TRUE(found) << node;
    return found.value_or(kNoSlot);
  }
  std::vector<std::string> ids(const NodeTable& table, std::span<const Slot> slots) {
    std::vector<std::string> out;
    for (const Slot s : slots) out.push_back(table.id(s).text());
    return out;
  }

  // The table keeps pointers into these maps, so they must outlive it and stay unchanged while it
  // is in use.
  model::BaseMap base_;
  model::RemoteMap remote_;
  const NodeId root_ = node_id("root");
};

TEST_F(NodeTableTest, NumbersBaseNodesFirstAndKeepsChildListsInIdOrder) {
  add_base("a", "root");
  add_base("b", "a");
  add_base("d", "a");
  // "x" has no row of its own in either map, so it gets a slot only by being named as a parent
  // here.
  add_base("e", "x");
  add_remote("a", "root");
  add_remote("b", "a");
  add_remote("c", "a");
  add_remote("d", "c");
  const NodeTable table(base_, remote_, root_);

  ASSERT_EQ(table.base_count(), 4u);
  EXPECT_EQ(ids(table, std::vector<Slot>{0, 1, 2, 3}),
            (std::vector<std::string>{"a", "b", "d", "e"}));
  // c, then the parents in neither map.
  EXPECT_EQ(table.size(), 7u);
  EXPECT_EQ(table.base(slot(table, "c")), nullptr);
  EXPECT_EQ(table.remote(slot(table, "e")), nullptr);
  // Compares addresses: the table must point at the map's own row, not at a copy.
  EXPECT_EQ(table.remote(slot(table, "d")), &remote_.at(node_id("d")));
  EXPECT_EQ(table.base_parent(slot(table, "d")), slot(table, "a"));
  EXPECT_EQ(table.remote_parent(slot(table, "d")), slot(table, "c"));
  EXPECT_EQ(table.base_parent(slot(table, "e")), slot(table, "x"));
  EXPECT_EQ(table.remote_parent(slot(table, "e")), kNoSlot);
  EXPECT_EQ(table.base_parent(slot(table, "root")), kNoSlot);
  EXPECT_FALSE(table.find(node_id("missing")));

  EXPECT_EQ(ids(table, table.remote_children().of(slot(table, "a"))),
            (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(ids(table, table.base_children().of(slot(table, "a"))),
            (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(ids(table, table.remote_children().of(slot(table, "root"))),
            (std::vector<std::string>{"a"}));
  EXPECT_TRUE(table.base_children().of(slot(table, "b")).empty());
}

// With 500 base nodes the index starts at 1024 buckets, the first power of two not below 2 * 501.
// The 513th id would pass half load, so the index doubles to 2048 while parents are still being
// resolved.
TEST_F(NodeTableTest, FindsEveryParentWhenParentsInNeitherMapOutgrowTheIndex) {
  constexpr int kNodes = 500;
  for (int i = 0; i < kNodes; ++i) {
    add_base("n" + std::to_string(i), "p" + std::to_string(i));
    // The remote parents form a ring, with n499 under n0, so every link leads to a node that
    // already has a slot.
    add_remote("n" + std::to_string(i), "n" + std::to_string((i + 1) % kNodes));
  }
  const NodeTable table(base_, remote_, root_);

  // 500 nodes, 500 parents found in neither map, and the root.
  EXPECT_EQ(table.size(), 2u * kNodes + 1);
  for (int i = 0; i < kNodes; ++i) {
    const Slot node = slot(table, "n" + std::to_string(i));
    const Slot parent = table.base_parent(node);
    ASSERT_NE(parent, kNoSlot);
    EXPECT_EQ(table.id(parent).text(), "p" + std::to_string(i));
    EXPECT_EQ(slot(table, "p" + std::to_string(i)), parent);
    EXPECT_EQ(table.id(table.remote_parent(node)).text(), "n" + std::to_string((i + 1) % kNodes));
  }
}

}  // namespace
}  // namespace corvessa::engine::plan
