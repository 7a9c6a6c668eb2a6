#include "engine/exec/batch_flush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using platform::RelPath;

EngineConfig four_workers() {
  EngineConfig config;
  config.workers = 4;
  return config;
}

RelPath staging_of(EngineHarness& h, const std::string& path) {
  const auto node = *h.archive().find(path);
  return RelPath({".~sync-staging", Engine::dl_name(node.id.text(), node.revision.text())});
}

// When the flush of the volume fails, the failure may be any file's: each
// download is then flushed on its own, and only one that fails stays out of
// place, reported, until a later cycle brings it.
TEST(BatchFlush, AFailedFlushOfTheVolumeLeavesOutOnlyTheFilesThatCannotBeFlushed) {
  const struct {
    std::string_view name;
    bool volume_fails;
    bool one_unsyncable;
  } cases[] = {
      {"volume only", true, false},
      {"one file", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h(four_workers());
    h.sync();
    h.archive().make_folder("dati");
    for (int i = 0; i < 8; ++i) {
      h.archive().put_file("dati/f" + std::to_string(i) + ".txt", "testo " + std::to_string(i));
    }
    h.fs_hooks().volume_sync_fails = c.volume_fails;
    if (c.one_unsyncable) h.fs_hooks().unsyncable.insert(staging_of(h, "dati/f3.txt"));

    h.sync();
    for (int i = 0; i < 8; ++i) {
      const std::string path = "dati/f" + std::to_string(i) + ".txt";
      const bool left_out = c.one_unsyncable && i == 3;
      EXPECT_EQ(std::filesystem::exists(h.at(path)), !left_out) << path;
    }
    EXPECT_EQ(h.sink().of<EngineEvent::ItemError>().size(), c.one_unsyncable ? 1u : 0u);

    h.fs_hooks().volume_sync_fails = false;
    h.fs_hooks().unsyncable.clear();
    h.run();
    EXPECT_TRUE(h.in_step());
    EXPECT_TRUE(std::filesystem::is_empty(h.at(".~sync-staging")));
  }
}

// A flush of the volume that waits long for what else is pending there:
// downloads are flushed one by one for a while, then together again.
TEST(BatchFlush, ASlowFlushOfTheVolumeMakesDownloadsFlushAloneForAWhile) {
  EngineHarness h(four_workers());
  h.sync();
  std::atomic<int> volume_flushes = 0;
  std::atomic<bool> slow = true;
  h.fs_hooks().during_volume_sync = [&] {
    ++volume_flushes;
    if (slow) h.clock().advance_ms(1'000);
  };

  h.archive().put_file("a.txt", "uno");
  h.sync();
  ASSERT_TRUE(h.in_step());
  ASSERT_GT(volume_flushes.load(), 0);

  slow = false;
  volume_flushes = 0;
  h.archive().put_file("b.txt", "due");
  h.sync();
  EXPECT_TRUE(h.in_step());
  EXPECT_EQ(volume_flushes.load(), 0);

  h.clock().advance_ms(60'000);
  h.archive().put_file("c.txt", "tre");
  h.sync();
  EXPECT_TRUE(h.in_step());
  EXPECT_GT(volume_flushes.load(), 0);
}

}  // namespace
}  // namespace corvessa::engine::exec
