#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/exec/batch_flush.h"
#include "engine/exec/crash_point.h"
#include "engine/exec/engine.h"
#include "engine/exec/finish_slice.h"
#include "engine/exec/row_batch.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/placements.h"
#include "engine/testing/crash_child.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::run_until_crash;
using events::EngineEvent;
using protocol::testing::call::CreateFolder;
using protocol::testing::call::Download;
using protocol::testing::call::MoveNode;
using protocol::testing::call::TrashNode;
using protocol::testing::call::UploadDirect;

// A rename and a deletion interrupted at each crash point: after a restart
// the cycles finish each exactly once and keep every local file.
TEST(Crash, InterruptedOperationsFinishOnceAfterARestart) {
  for (const std::string_view point : {kCrashJournalled, kCrashAnswered, kCrashBeforeCommit}) {
    SCOPED_TRACE(point);
    EngineHarness h;
    h.sync();
    const auto a = h.archive().put_file("a.txt", "uno");
    h.archive().put_file("b.txt", "due");
    h.write("a.txt", "uno");
    h.write("b.txt", "due");
    h.mark_synced({"a.txt", "b.txt"});

    const int status = run_until_crash(point, [&] {
      Cycle cycle = h.planned_cycle();
      (void)h.engine().journal_op(db::OpKind{db::OpKind::Move{.node = a.id,
                                                              .if_match = a.revision,
                                                              .new_parent = *a.parent_id,
                                                              .new_name = "c.txt",
                                                              .local_name = "c.txt"}},
                                  cycle);
    });
    ASSERT_EQ(status, kCrashExitStatus);
    {
      db::Db db = h.open_db();
      const auto journal = db::op_load(db);
      ASSERT_EQ(journal->size(), 1u);
      // Nothing of the answer was stored.
      EXPECT_EQ(model::base_load(db)->at(a.id).local_name, "a.txt");
      if (point != kCrashJournalled) {
        // The server applied the child's request, whose effect a shared
        // archive would keep: the same request with the same key.
        const auto& move = std::get<db::OpKind::Move>(journal->front().kind.op);
        ASSERT_TRUE(h.archive().move_node({.node = move.node,
                                           .if_match = move.if_match,
                                           .new_parent = move.new_parent,
                                           .new_name = move.new_name},
                                          journal->front().key));
      }
    }
    h.rename("a.txt", "c.txt");

    h.reopen();
    h.sync();
    const auto sent = h.archive().calls_of<MoveNode>();
    ASSERT_EQ(sent.size(), point == kCrashJournalled ? 1u : 2u);
    EXPECT_EQ(sent.front().idempotency_key, sent.back().idempotency_key);
    EXPECT_TRUE(h.archive().find("c.txt"));
    EXPECT_FALSE(h.archive().find("a.txt"));
    EXPECT_EQ(h.local().at("c.txt").content, "uno");
    EXPECT_EQ(h.local().at("b.txt").content, "due");
    db::Db db = h.open_db();
    EXPECT_TRUE(db::op_load(db)->empty());
    EXPECT_EQ(model::base_load(db)->at(a.id).local_name, "c.txt");
  }
}

// A folder that both sides already hold, adopted in more than one batch of
// rows and interrupted inside the first one, before and after its commit:
// the restarted engine adopts the rest, keeps the first batch's rows when
// they were committed, and sends, fetches and moves nothing on either side.
TEST(Crash, AdoptionInterruptedInsideABatchLosesNothingAndRepeatsNothing) {
  constexpr std::size_t kFiles = RowBatch::kRows + RowBatch::kRows / 4;
  for (const std::string_view point : {kCrashBatchWritten, kCrashBatchCommitted}) {
    SCOPED_TRACE(point);
    EngineHarness h;
    h.mkdir("dati");
    h.archive().make_folder("dati");
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::string path = "dati/f" + std::to_string(i) + ".txt";
      h.write(path, path);
      h.archive().put_file(path, path);
    }
    const auto before = h.local();

    ASSERT_EQ(run_until_crash(point, [&] { h.sync(); }), kCrashExitStatus);
    {
      db::Db db = h.open_db();
      EXPECT_EQ(model::base_load(db)->size(), point == kCrashBatchWritten ? 0u : RowBatch::kRows);
    }

    h.reopen();
    h.run();
    EXPECT_TRUE(h.in_step());
    EXPECT_TRUE(engine::testing::same_trees(h.local(), before));
    db::Db db = h.open_db();
    EXPECT_EQ(model::base_load(db)->size(), kFiles + 1);
    EXPECT_TRUE(db::op_load(db)->empty());
    EXPECT_TRUE(h.archive().calls_of<UploadDirect>().empty());
    EXPECT_TRUE(h.archive().calls_of<CreateFolder>().empty());
    EXPECT_TRUE(h.archive().calls_of<Download>().empty());
    EXPECT_TRUE(h.archive().calls_of<MoveNode>().empty());
    EXPECT_TRUE(h.archive().calls_of<TrashNode>().empty());
  }
}

// Downloads moved into place together share one flush of their folders
// before their rows are committed. Interrupted before the flush (where a
// power cut may also undo a rename), after it, and after the commit: the
// restarted engine ends with every file once, fetches again none of those
// that stayed in place, and keeps no copy or leftover.
TEST(Crash, DownloadsPlacedTogetherAndInterruptedLoseNothingAndRepeatNothing) {
  constexpr int kFiles = 12;
  const auto file = [](int i) { return (i % 2 ? "uno/f" : "due/f") + std::to_string(i) + ".txt"; };
  for (const std::string_view point : {kCrashBeforeFlush, kCrashFlushed, kCrashSliceCommitted}) {
    SCOPED_TRACE(point);
    EngineConfig config;
    config.workers = 4;
    EngineHarness h(config);
    h.sync();
    h.archive().make_folder("uno");
    h.archive().make_folder("due");
    for (int i = 0; i < kFiles; ++i) h.archive().put_file(file(i), "contenuto " + file(i));

    ASSERT_EQ(run_until_crash(point, [&] { h.sync(); }), kCrashExitStatus);
    std::vector<std::string> placed;
    for (int i = 0; i < kFiles; ++i) {
      if (std::filesystem::exists(h.at(file(i)))) placed.push_back(file(i));
    }
    ASSERT_FALSE(placed.empty());
    {
      db::Db db = h.open_db();
      const auto base = model::base_load(db);
      const auto placements = model::placement_load(db);
      std::set<protocol::NodeId> placed_nodes;
      for (const auto& [file_id, node] : *placements) placed_nodes.insert(node);
      for (const std::string& path : placed) {
        const protocol::NodeId node = h.archive().find(path)->id;
        // Recorded in place only once the rename is durable; until then the
        // placement row stands for it.
        EXPECT_EQ(base->contains(node), point == kCrashSliceCommitted) << path;
        EXPECT_TRUE(point == kCrashSliceCommitted || placed_nodes.contains(node)) << path;
      }
    }
    std::set<protocol::NodeId> kept;
    for (const std::string& path : placed) kept.insert(h.archive().find(path)->id);
    if (point == kCrashBeforeFlush) {
      // The power cut undid the first rename: the file is back in staging.
      const auto node = *h.archive().find(placed.front());
      h.rename(placed.front(),
               ".~sync-staging/" + Engine::dl_name(node.id.text(), node.revision.text()));
      kept.erase(node.id);
    }

    h.reopen(config);
    h.run();
    EXPECT_TRUE(h.in_step());
    EXPECT_TRUE(h.sink().of<EngineEvent::Conflict>().empty());
    EXPECT_TRUE(std::filesystem::is_empty(h.at(".~sync-staging")));
    for (const auto& download : h.archive().calls_of<Download>()) {
      EXPECT_FALSE(kept.contains(download.request.node)) << download.request.node.text();
    }
    db::Db db = h.open_db();
    EXPECT_EQ(model::base_load(db)->size(), static_cast<std::size_t>(kFiles + 2));
    EXPECT_TRUE(model::placement_load(db)->empty());
    EXPECT_TRUE(db::intent_load(db)->empty());
  }
}

// Downloads whose content is flushed together, interrupted before that
// flush (where a power cut may also lose what was written) and after it:
// none is in place or recorded yet, and the restarted engine ends with every
// file once, fetching again only what the power cut lost.
TEST(Crash, DownloadsFlushedTogetherAndInterruptedArePlacedOnlyOnceDurable) {
  constexpr int kFiles = 12;
  const auto file = [](int i) { return "dati/f" + std::to_string(i) + ".txt"; };
  for (const std::string_view point : {kCrashContentWritten, kCrashContentFlushed}) {
    SCOPED_TRACE(point);
    EngineConfig config;
    config.workers = 4;
    EngineHarness h(config);
    h.sync();
    h.archive().make_folder("dati");
    for (int i = 0; i < kFiles; ++i) h.archive().put_file(file(i), "contenuto " + file(i));

    ASSERT_EQ(run_until_crash(point, [&] { h.sync(); }), kCrashExitStatus);
    // The finished staging files, by node.
    std::map<protocol::NodeId, std::string> staged;
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_FALSE(std::filesystem::exists(h.at(file(i)))) << file(i);
      const auto node = *h.archive().find(file(i));
      const std::string name =
          ".~sync-staging/" + Engine::dl_name(node.id.text(), node.revision.text());
      // Workers still writing leave files begun and not finished.
      const std::string content = "contenuto " + file(i);
      std::error_code unknown;
      if (std::filesystem::file_size(h.at(name), unknown) == content.size()) {
        staged.emplace(node.id, name);
      }
    }
    ASSERT_FALSE(staged.empty());
    {
      db::Db db = h.open_db();
      EXPECT_TRUE(model::placement_load(db)->empty());
      const auto base = model::base_load(db);
      for (const auto& [node, name] : staged) EXPECT_FALSE(base->contains(node)) << name;
    }
    std::set<protocol::NodeId> lost;
    if (point == kCrashContentWritten) {
      // The power cut lost the end of one file that was not yet flushed.
      const auto& [node, name] = *staged.begin();
      std::filesystem::resize_file(h.at(name), std::filesystem::file_size(h.at(name)) / 2);
      lost.insert(node);
    }

    h.reopen(config);
    h.run();
    EXPECT_TRUE(h.in_step());
    EXPECT_TRUE(h.sink().of<EngineEvent::Conflict>().empty());
    EXPECT_TRUE(std::filesystem::is_empty(h.at(".~sync-staging")));
    for (const auto& download : h.archive().calls_of<Download>()) {
      const protocol::NodeId& node = download.request.node;
      EXPECT_TRUE(!staged.contains(node) || lost.contains(node)) << node.text();
    }
    db::Db db = h.open_db();
    EXPECT_EQ(model::base_load(db)->size(), static_cast<std::size_t>(kFiles + 1));
    EXPECT_TRUE(model::placement_load(db)->empty());
  }
}

}  // namespace
}  // namespace corvessa::engine::exec
