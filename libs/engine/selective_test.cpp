/*
 * Checks the folder tree, the path lookup and the subtree expansion against small mirrors held in
 * memory. Each test chains builder calls on a mirror, passes its rows to one of the three
 * functions and compares the returned value, often as a whole struct, so a field left out of the
 * expectation must still have its default. The tree tests also supply base rows, the source of
 * local byte counts. Broken parent chains, cycles and the depth limit are tried on both the tree
 * and the path lookup, as the two must agree on which nodes are reachable.
 */
#include "engine/selective.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvessa::engine::selective {
namespace {

using model::BaseMap;
using model::BaseRow;
using model::RemoteMap;
using model::RemoteRow;
using platform::RelPath;
using protocol::NodeId;
using protocol::NodeKind;
using ::testing::ElementsAre;
using ::testing::Field;

// Most mirrors here hold no row with this id. That works because the walks compare an id with the
// root before looking it up.
const NodeId kRoot("root");

NodeId id(const std::string& text) { return NodeId(text); }

// A mirror built row by row; parents are given by id text, "" for none.
class Mirror {
 public:
  // Size and downloadable flag are fixed here because the tree reads them from file rows only.
  Mirror& folder(const std::string& node, const std::string& parent, const std::string& name) {
    return add(node, parent, name, NodeKind::kFolder, 0, false);
  }
  // The name is derived from the id, so file "f" is called "f.txt", which the path test relies on.
  Mirror& file(const std::string& node, const std::string& parent, std::uint64_t size,
               bool downloadable = true) {
    return add(node, parent, node + ".txt", NodeKind::kFile, size, downloadable);
  }
  // A chain of `depth` folders "d1" (under the root) to "d<depth>".
  Mirror& chain(std::size_t depth) {
    // Each pass hangs the new folder under the previous one: chain(3) gives root, d1, d2, d3. A
    // depth of 0 adds no rows.
    std::string parent = kRoot.text();
    for (std::size_t level = 1; level <= depth; ++level) {
      std::string node = "d" + std::to_string(level);
      folder(node, parent, node);
      parent = node;
    }
    return *this;
  }
  const RemoteMap& rows() const { return rows_; }

 private:
  // The parent id is not checked against the rows, which lets a test name a missing parent or
  // close a cycle. Using an id twice replaces the earlier row.
  Mirror& add(const std::string& node, const std::string& parent, const std::string& name,
              NodeKind kind, std::uint64_t size, bool downloadable) {
    rows_.insert_or_assign(
        id(node),
        RemoteRow{
            .node_id = id(node),
            .parent_id = parent.empty() ? std::nullopt : std::optional<NodeId>(id(parent)),
            .name = name,
            .kind = kind,
            .size = size,
            .downloadable = downloadable,
        });
    return *this;
  }

  RemoteMap rows_;
};

BaseRow base_row(const std::string& node, NodeKind kind, std::uint64_t size) {
  return BaseRow{.node_id = id(node), .kind = kind, .size = size};
}

// The pointer refers into the tree's own vector, so the tree must outlive it. Null means the
// folder is not listed.
const FolderSize* find(const SelectiveTree& tree, const std::string& node) {
  for (const FolderSize& folder : tree.folders) {
    if (folder.id == id(node)) return &folder;
  }
  return nullptr;
}

TEST(SelectiveTree, EmptyMirrorGivesEmptyTree) {
  // The base row and the online-only id have no mirror row. Only mirror rows are walked, so
  // neither leaves a trace in the result.
  BaseMap base{{id("a"), base_row("a", NodeKind::kFile, 5)}};
  EXPECT_EQ(tree({}, base, kRoot, {id("a")}), SelectiveTree{});
}

TEST(SelectiveTree, CountsOnlyDownloadableFilesReachingTheRoot) {
  Mirror mirror;
  // The root gets a row of its own here, to show that it is kept out of the folder list.
  mirror.folder("root", "", "")
      .folder("docs", "root", "Docs")
      .folder("deep", "docs", "Deep")
      .folder("void", "root", "Void")
      .folder("lost", "gone", "Lost")  // parent missing from the mirror
      .folder("orphan", "", "Orphan")
      .file("f1", "deep", 100)
      .file("f2", "docs", 10)
      .file("f3", "root", 5)
      .file("blocked", "docs", 1000, /*downloadable=*/false)
      .file("stray", "lost", 7000)
      .file("loose", "orphan", 3000)
      .file("nowhere", "", 9000)
      .file("f4", "deep", 1);
  BaseMap base{
      {id("f1"), base_row("f1", NodeKind::kFile, 90)},
      {id("f3"), base_row("f3", NodeKind::kFile, 4)},
      {id("blocked"), base_row("blocked", NodeKind::kFile, 1000)},
      // A base row of another kind gives no local bytes.
      {id("f4"), base_row("f4", NodeKind::kFolder, 50)},
  };

  // The online-only set is consulted only for folders being listed, so "unknown" has no effect.
  const SelectiveTree result = tree(mirror.rows(), base, kRoot, {id("deep"), id("unknown")});

  // f1, f2, f3 and f4 count: 100 + 10 + 5 + 1 = 116. Local bytes are 90 + 4 = 94, as f2 has no
  // base row and f4's is a folder row.
  EXPECT_EQ(result.total_size, 116u);
  EXPECT_EQ(result.total_files, 4u);
  EXPECT_EQ(result.total_local, 94u);
  EXPECT_EQ(result.root_files_size, 5u);
  EXPECT_EQ(result.root_files, 1u);
  // The root row, the folder with a missing parent and the one without a
  // parent are not listed.
  EXPECT_THAT(result.folders,
              ElementsAre(Field(&FolderSize::id, id("deep")), Field(&FolderSize::id, id("docs")),
                          Field(&FolderSize::id, id("void"))));
  // Counters include nested folders: f2 directly, plus f1 and f4 through "deep", give 10 + 100 + 1
  // = 111. The parent is absent because "docs" sits directly under the root.
  EXPECT_EQ(
      *find(result, "docs"),
      (FolderSize{.id = id("docs"), .name = "Docs", .size = 111, .files = 3, .local_size = 90}));
  EXPECT_EQ(*find(result, "deep"), (FolderSize{.id = id("deep"),
                                               .parent = id("docs"),
                                               .name = "Deep",
                                               .size = 101,
                                               .files = 2,
                                               .local_size = 90,
                                               .online_only = true}));
  EXPECT_EQ(*find(result, "void"), (FolderSize{.id = id("void"), .name = "Void"}));
}

TEST(SelectiveTree, ByteSumsSaturate) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Mirror mirror;
  // Wrapping would turn the maximum plus 2 into 1, making the folder look almost empty.
  mirror.folder("a", "root", "A").file("f1", "a", kMax).file("f2", "a", 2).file("f3", "root", 7);
  BaseMap base{{id("f1"), base_row("f1", NodeKind::kFile, kMax)},
               {id("f2"), base_row("f2", NodeKind::kFile, 2)}};

  const SelectiveTree result = tree(mirror.rows(), base, kRoot, {});

  EXPECT_EQ(result.total_size, kMax);
  EXPECT_EQ(result.total_local, kMax);
  // File counts are plain increments, so they stay exact when the byte sums saturate.
  EXPECT_EQ(result.total_files, 3u);
  ASSERT_EQ(result.folders.size(), 1u);
  EXPECT_EQ(result.folders[0].size, kMax);
  EXPECT_EQ(result.folders[0].local_size, kMax);
}

TEST(SelectiveTree, SortsByLowerCasedNameBytewiseTiesInNodeIdOrder) {
  Mirror mirror;
  // Ids "0", "2" and "3" share the sort key "alfa". "0" is added last yet must come first, so
  // insertion order cannot decide the tie.
  mirror.folder("1", "root", "Beta")
      .folder("2", "root", "alfa")
      .folder("3", "root", "ALFA")
      .folder("4", "root", "\xC3\x84rger")  // "Ärger": its lead byte sorts after 'z'
      .folder("5", "root", "zeta")
      .folder("0", "root", "ALFA");

  const SelectiveTree result = tree(mirror.rows(), {}, kRoot, {});

  std::vector<std::string> names;
  std::vector<std::string> ids;
  for (const FolderSize& folder : result.folders) {
    names.push_back(folder.name);
    ids.push_back(folder.id.text());
  }
  // Lower-casing affects only the sort key; the listed names keep their server spelling.
  EXPECT_THAT(names, ElementsAre("ALFA", "alfa", "ALFA", "Beta", "zeta", "\xC3\x84rger"));
  EXPECT_THAT(ids, ElementsAre("0", "2", "3", "1", "5", "4"));
}

TEST(SelectiveTree, CycleCountsNowhere) {
  Mirror mirror;
  // "a" and "b" are each other's parent, so no walk from them, or from "c" above them, meets the
  // root.
  mirror.folder("a", "b", "A")
      .folder("b", "a", "B")
      .folder("c", "a", "C")  // hangs off the cycle
      .file("f", "a", 10)
      .file("g", "c", 20)
      .folder("ok", "root", "Ok")
      .file("h", "ok", 1);

  const SelectiveTree result = tree(mirror.rows(), {}, kRoot, {});

  EXPECT_THAT(result.folders,
              ElementsAre(FolderSize{.id = id("ok"), .name = "Ok", .size = 1, .files = 1}));
  EXPECT_EQ(result.total_files, 1u);
  EXPECT_EQ(result.total_size, 1u);
}

TEST(SelectiveTree, ChainDepthGuard) {
  struct Case {
    std::size_t depth;
    bool counted;
  };
  // A file below 4095 folders lies 4096 hops from the root; one more breaks it.
  for (const Case& c : {Case{kMaxDepth - 1, true}, Case{kMaxDepth, false}}) {
    SCOPED_TRACE(c.depth);
    Mirror mirror;
    // The file counts only if its parent's depth is below kMaxDepth: d4095 passes, d4096 does not.
    mirror.chain(c.depth).file("f", "d" + std::to_string(c.depth), 8);

    const SelectiveTree result = tree(mirror.rows(), {}, kRoot, {});

    EXPECT_EQ(result.total_files, c.counted ? 1u : 0u);
    const FolderSize* top = find(result, "d1");
    ASSERT_NE(top, nullptr);
    // A file that is too deep is dropped for every ancestor, even for d1, which is itself
    // reachable.
    EXPECT_EQ(top->files, c.counted ? 1u : 0u);
    // Every folder whose own path fits is listed.
    EXPECT_EQ(result.folders.size(), kMaxDepth - 1);
  }
}

TEST(RemotePath, NamesFromTheRootDown) {
  Mirror mirror;
  mirror.folder("a", "root", "A").folder("b", "a", "B").file("f", "b", 1);
  mirror.folder("x", "", "X").folder("y", "x", "Y").folder("m", "gone", "M");

  EXPECT_EQ(remote_path(mirror.rows(), kRoot, kRoot), RelPath());
  EXPECT_EQ(remote_path(mirror.rows(), id("f"), kRoot), RelPath({"A", "B", "f.txt"}));
  EXPECT_EQ(remote_path(mirror.rows(), id("a"), kRoot), RelPath({"A"}));
  // "y" fails at "x", which has no parent; "m" fails at its missing parent; "gone" has no row at
  // all.
  EXPECT_EQ(remote_path(mirror.rows(), id("y"), kRoot), std::nullopt);
  EXPECT_EQ(remote_path(mirror.rows(), id("m"), kRoot), std::nullopt);
  EXPECT_EQ(remote_path(mirror.rows(), id("gone"), kRoot), std::nullopt);
}

TEST(RemotePath, CycleAndDepthGuard) {
  Mirror cycle;
  cycle.folder("a", "b", "A").folder("b", "a", "B");
  // There is no record of visited nodes here: names pile up round the cycle until the limit ends
  // the walk.
  EXPECT_EQ(remote_path(cycle.rows(), id("a"), kRoot), std::nullopt);

  Mirror deep;
  deep.chain(kMaxDepth);
  const auto fits = remote_path(deep.rows(), id("d" + std::to_string(kMaxDepth - 1)), kRoot);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->components().size(), kMaxDepth - 1);
  EXPECT_EQ(fits->components().front(), "d1");
  // The 4096th name ends the walk before its parent is compared with the root, matching the tree's
  // limit.
  EXPECT_EQ(remote_path(deep.rows(), id("d" + std::to_string(kMaxDepth)), kRoot), std::nullopt);
}

TEST(Subtree, GivenIdsAndEverythingBelow) {
  Mirror mirror;
  mirror.folder("a", "root", "A")
      .folder("b", "a", "B")
      .file("f", "b", 1)
      .file("g", "a", 1)
      .folder("c", "root", "C")
      .file("h", "c", 1)
      .folder("d", "root", "D")
      .file("i", "d", 1);

  EXPECT_EQ(subtree(mirror.rows(), {}), std::set<NodeId>{});
  // "d" and "i" stay out, since neither is given nor lies below a given id.
  EXPECT_EQ(subtree(mirror.rows(), {id("a"), id("c")}),
            (std::set<NodeId>{id("a"), id("b"), id("c"), id("f"), id("g"), id("h")}));
  // "b" is both given and below "a"; the second meeting is skipped, so overlapping choices are
  // harmless.
  EXPECT_EQ(subtree(mirror.rows(), {id("b"), id("a")}),
            (std::set<NodeId>{id("a"), id("b"), id("f"), id("g")}));
  // An id enters the result before its children are looked up, so it needs no row.
  EXPECT_EQ(subtree(mirror.rows(), {id("unknown")}), std::set<NodeId>{id("unknown")});
}

TEST(Subtree, CycleEnds) {
  Mirror mirror;
  mirror.folder("a", "b", "A").folder("b", "a", "B").file("f", "b", 1);
  // The walk never needs the root, so nodes on a cycle are returned, each expanded once.
  EXPECT_EQ(subtree(mirror.rows(), {id("a")}), (std::set<NodeId>{id("a"), id("b"), id("f")}));
}

}  // namespace
}  // namespace corvessa::engine::selective
