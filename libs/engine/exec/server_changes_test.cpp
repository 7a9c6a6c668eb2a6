/*
 * Applies one local edit at a time to a tree that both sides already agree on, lets the engine
 * run, and compares the two trees. One further cycle must then find nothing to do, which shows
 * that the edit was recorded as well as sent. A separate test covers a rename the server refuses:
 * it has to be sent once, reported once and then left alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/testing/engine_harness.h"
#include "engine/testing/user_tree.h"

// Local changes reaching the server through whole cycles.
namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::same_trees;
using events::EngineEvent;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
namespace call = protocol::testing::call;

// The name becomes the test's suffix, so it has to be unique among the values and made of letters
// and digits.
struct LocalEdit {
  const char* name;
  std::function<void(EngineHarness&)> edit;
};

class ServerChanges : public ::testing::TestWithParam<LocalEdit> {
 protected:
  void SetUp() override {
    h.archive().put_file("d/e/f.txt", "effe");
    h.archive().put_file("a.txt", "uno");
    h.mkdir("d");
    h.mkdir("d/e");
    h.write("d/e/f.txt", "effe");
    h.write("a.txt", "uno");
    h.mark_synced({"d", "d/e", "d/e/f.txt", "a.txt"});
    h.run();
    // A fatal failure here makes gtest skip the test body, so no edit is judged from an unequal
    // start.
    ASSERT_TRUE(same_trees(h.local(), h.remote()));
  }

  EngineHarness h;
};

TEST_P(ServerChanges, ReachTheServerAndLeaveNothingToDo) {
  GetParam().edit(h);
  h.run();
  EXPECT_TRUE(same_trees(h.local(), h.remote()));
  // Calls made by the set-up and by the edit's own cycles are skipped by index, which leaves the
  // extra cycle alone to be judged.
  const std::size_t before = h.archive().calls().size();
  h.sync();
  const auto calls = h.archive().calls();
  // A cycle with nothing to do asks only for the account and the changes.
  for (std::size_t i = before; i < calls.size(); ++i) {
    const auto& made = calls[i];
    EXPECT_TRUE(std::holds_alternative<call::Account>(made) ||
                std::holds_alternative<call::Changes>(made))
        << "call " << made.index();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ServerChanges,
    ::testing::Values(LocalEdit{"NewFolder", [](EngineHarness& h) { h.mkdir("nuova"); }},
                      LocalEdit{"NewNestedFolders",
                                [](EngineHarness& h) {
                                  h.mkdir("x");
                                  h.mkdir("x/y");
                                }},
                      LocalEdit{"RenameFile", [](EngineHarness& h) { h.rename("a.txt", "b.txt"); }},
                      LocalEdit{"MoveFileIntoFolder",
                                [](EngineHarness& h) { h.rename("a.txt", "d/a.txt"); }},
                      LocalEdit{"RenameFolder", [](EngineHarness& h) { h.rename("d", "dd"); }},
                      LocalEdit{"MoveFolderUp", [](EngineHarness& h) { h.rename("d/e", "e"); }},
                      LocalEdit{"DeleteFile", [](EngineHarness& h) { h.remove("a.txt"); }},
                      LocalEdit{"DeleteFolderTree", [](EngineHarness& h) { h.remove("d"); }},
                      LocalEdit{"SwapNames",
                                [](EngineHarness& h) {
                                  // All three renames happen before the next cycle, so the engine
                                  // meets the finished swap: the file is now called d, the folder
                                  // a.txt, and tmp no longer exists.
                                  h.rename("a.txt", "tmp");
                                  h.rename("d", "a.txt");
                                  h.rename("tmp", "d");
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerChangeRefusals, ARefusedRenameIsHeldAndNotSentAgain) {
  EngineHarness h;
  h.archive().put_file("a.txt", "uno");
  h.write("a.txt", "uno");
  h.mark_synced({"a.txt"});
  h.run();
  h.rename("a.txt", "b.txt");
  // A single refusal is queued, so the test does not lean on the server refusing for ever; a
  // second attempt would show up in the count of moves.
  h.archive().answers().move_node.push(ClientError::api(ApiError{.code = ErrorCode::kInvalidName}));
  h.sync();
  ASSERT_EQ(h.archive().calls_of<call::MoveNode>().size(), 1u);
  EXPECT_EQ(h.sink().of<EngineEvent::ItemError>().size(), 1u);
  // With an hour gone and two more cycles run, a hold that was merely a timed wait of up to an
  // hour would have sent the move again.
  h.clock().advance_ms(3'600'000);
  h.sync();
  h.sync();
  EXPECT_EQ(h.archive().calls_of<call::MoveNode>().size(), 1u);
  // The server keeps the old name and the local file is left as it is.
  EXPECT_TRUE(h.archive().find("a.txt"));
  EXPECT_TRUE(h.local().contains("b.txt"));
}

}  // namespace
}  // namespace corvessa::engine::exec
