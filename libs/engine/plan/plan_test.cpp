/*
 * Checks the building blocks of planning on small hand-made values, then a whole pass over an
 * empty state. The key and listing tests compare exact results, so a change in case folding, time
 * rounding or item order fails here. The last test pins that an empty state yields no actions,
 * notes or counts.
 */
#include "engine/plan/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/plan/hex_id.h"
#include "engine/plan/test_input.h"

namespace corvessa::engine::plan {
namespace {

using platform::FsKind;
using platform::FsMeta;
using platform::RelPath;

TEST(HexId, WritesTwoLowerCaseDigitsPerByte) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"a/", "612f"}, {"\x01\xff", "01ff"}, {"\xc3\xa9", "c3a9"},  // é as UTF-8
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(hex_id(in), out) << in;
}

TEST(ServerPathKey, MarksTheRootAndKeysEveryServerFormComponent) {
  const platform::StandardRules linux_rules(platform::PlatformProfile::kLinux);
  const platform::StandardRules mac_rules(platform::PlatformProfile::kMacOs);
  // Built by count, because a string made from the literal "\0" would end at the terminator and be
  // empty.
  const std::string nul(1, '\0');
  EXPECT_EQ(server_path_key(linux_rules, RelPath()), std::vector<std::string>{nul});
  // A decomposed é becomes its composed server form.
  EXPECT_EQ(server_path_key(linux_rules, RelPath::parse("A/e\xcc\x81")),
            (std::vector<std::string>{nul, "A", "\xc3\xa9"}));
  // The macOS profile folds case, so both spellings share one key, while the capital A above
  // survives under the Linux rules.
  EXPECT_EQ(server_path_key(mac_rules, RelPath::parse("A/b")),
            server_path_key(mac_rules, RelPath::parse("a/B")));
}

FsMeta file(std::uint64_t size, std::int64_t mtime_ns) {
  return FsMeta{.kind = FsKind::kFile, .size = size, .mtime_ns = mtime_ns, .file_id = 1};
}

TEST(PendingNewFiles, ListsUnclaimedFilesInScanOrder) {
  scan::LocalScan scan;
  scan.items = {
      {RelPath::parse("d"), FsMeta{.kind = FsKind::kDir}},
      {RelPath::parse("d/new.txt"), file(5, 2'500'000)},
      {RelPath::parse("d/.~sync-mv-6162"), file(1, 0)},
      {RelPath::parse("old"), file(7, -1)},
  };
  const platform::StandardRules rules(platform::PlatformProfile::kLinux);
  const auto files = pending_new_files({}, scan, rules, protocol::NodeId("root"));
  // The folder and the temporary move name drop out. Times round down to whole milliseconds:
  // 2,500,000 ns gives 2, and -1 ns gives -1, where cutting toward zero would give 0.
  const std::vector<perimeter::LocalFileKey> expected = {
      {.name = "new.txt", .size = 5, .mtime_ms = 2},
      {.name = "old", .size = 7, .mtime_ms = -1},
  };
  EXPECT_EQ(files, expected);
}

TEST(PendingNewFiles, EmptyScanGivesNothing) {
  const platform::StandardRules rules(platform::PlatformProfile::kLinux);
  EXPECT_TRUE(pending_new_files({}, {}, rules, protocol::NodeId("root")).empty());
}

TEST(Plan, EmptyInputGivesAnEmptyPlan) {
  // The input holds references, so the state must outlive the call.
  const PlanState state;
  const PlanOutput out = plan(state.input());
  EXPECT_TRUE(out.actions.empty());
  EXPECT_TRUE(out.notes.empty());
  EXPECT_TRUE(out.matched.empty());
  EXPECT_EQ(out.waiting, 0u);
  EXPECT_EQ(out.scanning, 0u);
}

}  // namespace
}  // namespace corvessa::engine::plan
