#include "service/watch/watch_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvessa::service::watch {
namespace {

TEST(WatchTableTest, ASubtreeIsTheFolderAndWhatLiesBelowItOnly) {
  WatchTable table;
  table.insert(1, {.path = "/r/a", .device = 1, .inode = 10});
  table.insert(2, {.path = "/r/a/b", .device = 1, .inode = 11});
  table.insert(3, {.path = "/r/a-b", .device = 1, .inode = 12});
  table.insert(4, {.path = "/r/ab", .device = 1, .inode = 13});
  table.insert(5, {.path = "/r/a/b/c", .device = 1, .inode = 14});

  auto gone = table.erase_subtree("/r/a");
  std::ranges::sort(gone);
  EXPECT_EQ(gone, (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(table.size(), 2u);
  EXPECT_FALSE(table.contains(1, 10));
  EXPECT_TRUE(table.contains(1, 12));
  EXPECT_EQ(*table.path_of(3), "/r/a-b");
}

TEST(WatchTableTest, AReusedDescriptorOrPathKeepsOneEntry) {
  WatchTable table;
  table.insert(1, {.path = "/r/a", .device = 1, .inode = 10});
  // The kernel gives the same descriptor for the same folder reached again.
  table.insert(1, {.path = "/r/b", .device = 1, .inode = 10});
  EXPECT_EQ(*table.path_of(1), "/r/b");
  EXPECT_TRUE(table.erase_subtree("/r/a").empty());
  // A new folder at the path of one whose drop is still on its way.
  table.insert(2, {.path = "/r/b", .device = 1, .inode = 20});
  table.erase(1);
  EXPECT_FALSE(table.contains(1, 10));
  EXPECT_EQ(table.erase_subtree("/r/b"), std::vector<int>{2});
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace corvessa::service::watch
