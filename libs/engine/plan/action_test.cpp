/*
 * Pins down three behaviours of plan actions: the sort key each kind yields, the mass-change
 * category it falls in, and the order a whole list ends up in. The first two are driven by tables
 * whose rows pair one action with its expected result. The sorting tests build small lists in a
 * scrambled order, sort them in place and compare either the keys or the actions themselves. The
 * final test feeds actions and other decisions to a Planner and reads back its action list, its
 * set of moved nodes and its wait count.
 */
#include "engine/plan/action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/plan/decision.h"
#include "engine/plan/planner.h"
#include "engine/plan/test_input.h"

namespace corvessa::engine::plan {
namespace {

using model::MassCategory;
using platform::RelPath;
using protocol::ContentHash;
using protocol::NodeId;
using protocol::Revision;

RelPath p(std::string_view text) { return RelPath::parse(text); }
NodeId n(std::string text) { return NodeId(std::move(text)); }
ContentHash h(std::string text) { return ContentHash(std::move(text)); }

// One row of the key table; `name` is printed when the row fails, since the key alone would not
// tell which action produced it.
struct SortKeyCase {
  std::string name;
  Action action;
  SortKey key;
};

// Depth is the number of path components, so "a/b" gives 2, and moves are keyed by `from`, not by
// `to`. Deletions negate the depth: "a/b/c" gives -3 and "a" gives -1, so an ascending sort
// removes contents before their folder. Bookkeeping without a path gets depth 0 and an empty text;
// a forget takes its path from its hold when it has one.
TEST(ActionSortKey, FollowsThePhaseTable) {
  const platform::FsMeta meta{.kind = platform::FsKind::kFile};
  const std::vector<SortKeyCase> cases = {
      {"update base", Action::UpdateBase{.node = n("1"), .idx = 7}, {0, 0, ""}},
      {"rebase", Action::RebasePosition{.node = n("1"), .parent = n("2"), .name = "x"}, {0, 0, ""}},
      {"forget without hold", Action::ForgetBase{.node = n("1")}, {0, 0, ""}},
      {"forget with hold",
       Action::ForgetBase{.node = n("1"), .hold = HoldPath{.path = p("a/b"), .reason = "r"}},
       {0, 2, "a/b"}},
      {"conflict copy", Action::ConflictCopy{.path = p("a/b/c")}, {1, 3, "a/b/c"}},
      {"set readonly", Action::SetReadonly{.path = p("a")}, {1, 1, "a"}},
      {"local move by from",
       Action::LocalMove{.node = n("1"), .from = p("x/y"), .to = p("z")},
       {2, 2, "x/y"}},
      {"remote move by from", Action::RemoteMove{.node = n("1"), .from = p("q")}, {2, 1, "q"}},
      {"local mkdir", Action::LocalMkdir{.node = n("1"), .path = p("d/e")}, {3, 2, "d/e"}},
      {"remote mkdir", Action::RemoteMkdir{.path = p("d")}, {3, 1, "d"}},
      {"download", Action::Download{.node = n("1"), .path = p("f")}, {4, 1, "f"}},
      {"upload", Action::Upload{.path = p("g/f"), .meta = meta}, {4, 2, "g/f"}},
      {"local delete deepest first",
       Action::LocalDelete{.node = n("1"), .path = p("a/b/c")},
       {5, -3, "a/b/c"}},
      {"local rmdir", Action::LocalRmdir{.node = n("1"), .path = p("a")}, {5, -1, "a"}},
      {"remote trash", Action::RemoteTrash{.node = n("1"), .path = p("t/u")}, {5, -2, "t/u"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.action.sort_key(), c.key) << c.name;
}

struct MassCase {
  std::string name;
  Action action;
  std::optional<std::pair<MassCategory, NodeId>> expected;
};

// Deleting or replacing something that exists has a category, while creating, moving and
// bookkeeping have none. An upload has no node of its own, so the pair names the node in its
// `overwrite`; without one it is a new file and yields nothing. A download counts only when
// `replace` is set.
TEST(ActionMassCategory, ClassifiesOnlyRiskyChanges) {
  const std::vector<MassCase> cases = {
      {"trash", Action::RemoteTrash{.node = n("t"), .path = p("a")},
       std::pair{MassCategory::kDeleteUpload, n("t")}},
      {"local delete", Action::LocalDelete{.node = n("d"), .path = p("a")},
       std::pair{MassCategory::kDeleteDownload, n("d")}},
      {"local rmdir", Action::LocalRmdir{.node = n("r"), .path = p("a")},
       std::pair{MassCategory::kDeleteDownload, n("r")}},
      {"overwriting upload names the overwritten node",
       Action::Upload{.path = p("a"), .overwrite = Overwrite{n("o"), Revision("3")}},
       std::pair{MassCategory::kModifyUpload, n("o")}},
      {"new upload", Action::Upload{.path = p("a")}, std::nullopt},
      {"replacing download", Action::Download{.node = n("w"), .path = p("a"), .replace = h("x")},
       std::pair{MassCategory::kModifyDownload, n("w")}},
      {"new download", Action::Download{.node = n("w"), .path = p("a")}, std::nullopt},
      {"local move", Action::LocalMove{.node = n("m")}, std::nullopt},
      {"remote move", Action::RemoteMove{.node = n("m")}, std::nullopt},
      {"local mkdir", Action::LocalMkdir{.node = n("m")}, std::nullopt},
      {"remote mkdir", Action::RemoteMkdir{}, std::nullopt},
      {"forget", Action::ForgetBase{.node = n("f")}, std::nullopt},
      {"conflict copy", Action::ConflictCopy{.node = n("c")}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.action.mass_category(), c.expected) << c.name;
}

// Reduces a list to its keys, in list order, so that a test can state the expected order without
// repeating the actions.
std::vector<SortKey> keys(const std::vector<Action>& actions) {
  std::vector<SortKey> out;
  for (const auto& a : actions) out.push_back(a.sort_key());
  return out;
}

// Folder "a" must be created before "a/b", and "a/b/c" must be gone before folder "a" is removed.
// Phase 4 mixes transfers in both directions: the upload of "m" falls between the downloads of
// "a/b" and "z" because only depth and path text count there.
TEST(SortActions, DeletesContentsBeforeFoldersAndCreatesParentsFirst) {
  std::vector<Action> actions = {
      Action::LocalRmdir{.node = n("1"), .path = p("a")},
      Action::LocalMkdir{.node = n("2"), .path = p("a/b")},
      Action::LocalDelete{.node = n("3"), .path = p("a/b/c")},
      Action::LocalMkdir{.node = n("4"), .path = p("a")},
      Action::Download{.node = n("5"), .path = p("a/b")},
      Action::Download{.node = n("6"), .path = p("z")},
      Action::Upload{.path = p("m")},
  };
  sort_actions(actions);
  EXPECT_EQ(keys(actions), (std::vector<SortKey>{{3, 1, "a"},
                                                 {3, 2, "a/b"},
                                                 {4, 1, "m"},
                                                 {4, 1, "z"},
                                                 {4, 2, "a/b"},
                                                 {5, -3, "a/b/c"},
                                                 {5, -1, "a"}}));
}

// Both downloads share phase 4 and depth 2, so the text alone decides, and the one pushed second
// must come out first.
TEST(SortActions, ComparesJoinedPathTextNotComponents) {
  // As components "a" < "a b"; as text "a b/x" < "a/x" because ' ' < '/'.
  std::vector<Action> actions = {
      Action::Download{.node = n("1"), .path = p("a/x")},
      Action::Download{.node = n("2"), .path = p("a b/x")},
  };
  sort_actions(actions);
  EXPECT_EQ(actions[0].get_if<Action::Download>()->node, n("2"));
}

// Three of the actions share the key (0, 0, ""), and the forget with a hold on "x" has (0, 1,
// "x"). It is pushed first and must end last, while the other three keep their relative order.
TEST(SortActions, KeepsPushOrderOfEqualKeys) {
  std::vector<Action> actions = {
      Action::ForgetBase{.node = n("h"), .hold = HoldPath{.path = p("x"), .reason = "r"}},
      Action::RebasePosition{.node = n("2")},
      Action::UpdateBase{.node = n("1")},
      Action::ForgetBase{.node = n("3")},
  };
  sort_actions(actions);
  const std::vector<Action> expected = {
      Action::RebasePosition{.node = n("2")},
      Action::UpdateBase{.node = n("1")},
      Action::ForgetBase{.node = n("3")},
      Action::ForgetBase{.node = n("h"), .hold = HoldPath{.path = p("x"), .reason = "r"}},
  };
  // Whole actions are compared here, because a comparison of keys could not tell a reordering
  // among equal keys.
  EXPECT_EQ(actions, expected);
}

// The repeated move of "m" is kept twice in `actions` but once in the `moved` set, which gives
// four actions and two moved nodes. Moves in either direction are recorded, the upload is not.
// Each wait raises the counter, while a skip or a hold leaves both the list and the counter as
// they were.
TEST(PlannerPush, RecordsMovesCountsWaitsAndDropsTheRest) {
  const PlanState state;
  const PlanInput input = state.input();
  Planner planner(input);
  planner.push(Action(Action::RemoteMove{.node = n("m")}));
  planner.push(Action(Action::RemoteMove{.node = n("m")}));
  planner.push(Action(Action::LocalMove{.node = n("l")}));
  planner.push(Action(Action::Upload{.path = p("u")}));
  planner.push(D::Wait{});
  planner.push(D::Wait{});
  planner.push(D::Skip{});
  planner.push(D::Hold{});
  EXPECT_EQ(planner.actions.size(), 4u);
  EXPECT_EQ(planner.moved, (std::set<NodeId>{n("l"), n("m")}));
  EXPECT_EQ(planner.waiting, 2u);
}

}  // namespace
}  // namespace corvessa::engine::plan
