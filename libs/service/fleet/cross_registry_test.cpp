/*
 * Checks when a deletion in one perimeter is held because of a file pending in another. Each test
 * fills a fresh registry and asks it through hold_delete, the only way to see what it stores.
 */
#include "service/fleet/cross_registry.h"

#include <gtest/gtest.h>

namespace corvessa::service::fleet {
namespace {

using engine::perimeter::LocalFileKey;

const LocalFileKey kFile{.name = "a.pdf", .size = 1000, .mtime_ms = 1'700'000'000'000};

TEST(CrossRegistryTest, HoldsADeletionOnlyForAnEqualFilePendingElsewhere) {
  CrossRegistry registry;
  registry.set_pending_new("ws:7", {kFile});
  struct Case {
    std::string key;
    LocalFileKey file;
    bool held;
  };
  // The same file is held for any key but its owner's, "ws:7". The last three cases each change
  // one field, by one byte, one millisecond or the case of a letter, and none of them matches.
  const std::vector<Case> cases = {
      {"personal", kFile, true},
      {"ws:8", kFile, true},
      {"ws:7", kFile, false},
      {"personal", {.name = "a.pdf", .size = 1001, .mtime_ms = kFile.mtime_ms}, false},
      {"personal", {.name = "a.pdf", .size = 1000, .mtime_ms = kFile.mtime_ms + 1}, false},
      {"personal", {.name = "A.pdf", .size = 1000, .mtime_ms = kFile.mtime_ms}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registry.hold_delete(c.key, c.file), c.held) << c.key << " " << c.file.name;
  }
}

TEST(CrossRegistryTest, AnEmptyListOrForgetDropsThePerimeter) {
  CrossRegistry registry;
  registry.set_pending_new("ws:7", {kFile});
  // An empty list must clear the earlier one, not leave it standing.
  registry.set_pending_new("ws:7", {});
  EXPECT_FALSE(registry.hold_delete("personal", kFile));

  registry.set_pending_new("ws:7", {kFile});
  registry.forget("ws:7");
  EXPECT_FALSE(registry.hold_delete("personal", kFile));
}

TEST(CrossRegistryTest, ANewListReplacesTheOld) {
  CrossRegistry registry;
  registry.set_pending_new("ws:7", {kFile});
  registry.set_pending_new("ws:7", {{.name = "b.pdf", .size = 1, .mtime_ms = 2}});
  EXPECT_FALSE(registry.hold_delete("personal", kFile));
  EXPECT_TRUE(registry.hold_delete("personal", {.name = "b.pdf", .size = 1, .mtime_ms = 2}));
}

TEST(CrossRegistryTest, TwoPerimetersWithOneFileStillHoldForAThird) {
  CrossRegistry registry;
  registry.set_pending_new("ws:7", {kFile});
  registry.set_pending_new("ws:8", {kFile});
  EXPECT_TRUE(registry.hold_delete("personal", kFile));
  // "ws:7" has the file pending itself, but the entry of "ws:8" is enough to hold the deletion.
  EXPECT_TRUE(registry.hold_delete("ws:7", kFile));
}

}  // namespace
}  // namespace corvessa::service::fleet
