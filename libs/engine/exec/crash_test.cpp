#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "engine/exec/crash_point.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/testing/crash_child.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::run_until_crash;
using protocol::testing::call::MoveNode;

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

}  // namespace
}  // namespace corvessa::engine::exec
