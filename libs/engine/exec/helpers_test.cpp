/*
 * Tests the engine's small helpers through tables of cases: the parent lookup against a
 * hand-filled cycle, the events sent for each kind of file system error, and the staging names of
 * downloads. The error cases run on an engine harness whose sink records the events; the other two
 * helpers are called without an engine.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using platform::FsErrorKind;
using platform::RelPath;
using protocol::NodeId;

TEST(ResolveParent, FindsTheServerFolderOfALocalPath) {
  Cycle cycle;
  cycle.matched.insert_or_assign(RelPath::parse("docs"), NodeId("d"));
  cycle.matched.insert_or_assign(RelPath::parse("docs/deep"), NodeId("dd"));
  struct Case {
    std::string path;
    std::optional<NodeId> want;
  };
  // The empty path is the root itself and has no parent. The last two paths have a parent that was
  // not entered in `matched`.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"a.txt", NodeId("root")},
      {"docs", NodeId("root")},
      {"docs/a.txt", NodeId("d")},
      {"docs/deep/a.txt", NodeId("dd")},
      {"new/a.txt", std::nullopt},
      {"docs/new/a.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Engine::resolve_parent(cycle, RelPath::parse(c.path), NodeId("root")), c.want);
  }
}

TEST(FsFail, EmitsAtMostOneEventAndAlwaysFailsTheItem) {
  struct Case {
    FsErrorKind kind;
    bool locked;
    bool item_error;
  };
  const std::vector<Case> cases = {
      {FsErrorKind::kNotFound, false, false},   {FsErrorKind::kAlreadyExists, false, false},
      {FsErrorKind::kLocked, true, false},      {FsErrorKind::kPermissionDenied, false, true},
      {FsErrorKind::kNoSpace, false, true},     {FsErrorKind::kOther, false, true},
      {FsErrorKind::kDirNotEmpty, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::display_name(c.kind));
    // A new harness for each case keeps the events of earlier cases out of the counts.
    EngineHarness h;
    const RelPath path = RelPath::parse("docs/a.txt");
    EXPECT_EQ(h.engine().fs_fail(path, c.kind), Fail(Fail::Item{}));
    const auto events = h.sink().events();
    // The total is checked besides the two typed lists, so an event of another type would fail the
    // test too.
    EXPECT_EQ(events.size(), (c.locked || c.item_error) ? 1u : 0u);
    const auto locked = h.sink().of<EngineEvent::Locked>();
    // This must be an ASSERT, since the element is indexed right after it.
    ASSERT_EQ(locked.size(), c.locked ? 1u : 0u);
    if (c.locked) {
      EXPECT_EQ(locked[0].path, "docs/a.txt");
    }
    const auto errors = h.sink().of<EngineEvent::ItemError>();
    ASSERT_EQ(errors.size(), c.item_error ? 1u : 0u);
    if (c.item_error) {
      EXPECT_EQ(errors[0].path, "docs/a.txt");
      const auto* fs = errors[0].error.get_if<events::ItemErrorCode::LocalFs>();
      ASSERT_NE(fs, nullptr);
      EXPECT_EQ(fs->kind, c.kind);
    }
  }
}

TEST(DlName, NamesEachNodeAndRevisionApartInHexOnly) {
  // '7' is byte 0x37 and 'a' is 0x61.
  EXPECT_EQ(Engine::dl_name("7", "a"), "dl-37-61");
  EXPECT_EQ(Engine::dl_name("", ""), "dl--");
  // The slash becomes 2f and so cannot act as a path separator, and byte 0xff gives two digits.
  EXPECT_EQ(Engine::dl_name("a/", "\xff"), "dl-612f-ff");
  // Without a separator in the hex, node "1" revision "23" could meet node
  // "12" revision "3".
  EXPECT_NE(Engine::dl_name("1", "23"), Engine::dl_name("12", "3"));
}

}  // namespace
}  // namespace corvessa::engine::exec
