#include "protocol/testing/scripted_sync_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace corvessa::protocol::testing {
namespace {

using ::testing::ElementsAre;

TEST(ScriptedSyncApi, AnswersInOrderThenFailsLoudly) {
  ScriptedSyncApi api;
  const TreePage first{.next_page_token = "p2", .snapshot_cursor = Cursor("c1")};
  api.answers().list_tree.push(first);
  api.answers().list_tree.push(ClientError::network("timeout"));

  auto a = api.list_tree(std::nullopt);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, first);
  auto b = api.list_tree("p2");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), ClientError::network("timeout"));
  auto c = api.list_tree("p2");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), ClientError::protocol("nessuna risposta preparata per list_tree"));

  const auto calls = api.calls_of<call::ListTree>();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].page_token, std::nullopt);
  EXPECT_EQ(calls[1].page_token, "p2");
}

TEST(ScriptedSyncApi, LogsEveryCallWithCopiesOfItsArguments) {
  ScriptedSyncApi api;
  api.answers().upload_chunk.push(std::uint64_t{3});
  api.answers().trash_node.push();
  api.answers().changes.push(
      ClientError::api(ApiError{.code = ErrorCode::kCursorExpired, .message = "scaduto"}));

  std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(api.upload_chunk(UploadId("u1"), 0, bytes), 3u);
  bytes.assign({9, 9, 9});  // the log holds its own copy
  EXPECT_TRUE(api.trash_node(TrashRequest{.node = NodeId("n1"), .recursive = true}, "chiave-1"));
  EXPECT_FALSE(api.changes(Cursor("c7"), 500, 0));
  EXPECT_EQ(api.answers().changes.pending(), 0u);

  const std::vector<Call> calls = api.calls();
  ASSERT_EQ(calls.size(), 3u);
  const auto& chunk = std::get<call::UploadChunk>(calls[0]);
  EXPECT_EQ(chunk.upload_id, UploadId("u1"));
  EXPECT_THAT(chunk.bytes, ElementsAre(1, 2, 3));
  const auto& trash = std::get<call::TrashNode>(calls[1]);
  EXPECT_EQ(trash.request.node, NodeId("n1"));
  EXPECT_TRUE(trash.request.recursive);
  EXPECT_EQ(trash.idempotency_key, "chiave-1");
  const auto& changes = std::get<call::Changes>(calls[2]);
  EXPECT_EQ(changes.cursor, Cursor("c7"));
  EXPECT_EQ(changes.limit, 500u);
}

TEST(ScriptedSyncApi, HandsOutScriptedScopedClients) {
  ScriptedSyncApi api;
  auto space = std::make_unique<ScriptedSyncApi>();
  space->answers().latest_cursor.push(Cursor("ws-c"));
  api.answers().workspace.push(std::move(space));
  api.answers().shared.push(nullptr);

  auto client = api.workspace("w1");
  ASSERT_TRUE(client);
  ASSERT_NE(*client, nullptr);
  EXPECT_EQ((*client)->latest_cursor(), Cursor("ws-c"));
  auto share = api.shared("abc");
  ASSERT_TRUE(share);
  EXPECT_EQ(*share, nullptr);
  ASSERT_EQ(api.calls_of<call::Workspace>().size(), 1u);
  EXPECT_EQ(api.calls_of<call::Workspace>()[0].workspace_id, "w1");
}

TEST(ScriptedSyncApi, EachAnswerGoesToExactlyOneOfConcurrentCallers) {
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 50;
  ScriptedSyncApi api;
  for (std::uint64_t i = 0; i < kThreads * kCallsEach; ++i) api.answers().upload_offset.push(i);

  std::array<std::vector<std::uint64_t>, kThreads> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) seen[t].push_back(*api.upload_offset(UploadId("u")));
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<bool> given(kThreads * kCallsEach, false);
  for (const auto& values : seen) {
    for (std::uint64_t v : values) {
      EXPECT_FALSE(given[v]) << v;
      given[v] = true;
    }
  }
  EXPECT_EQ(api.calls().size(), static_cast<std::size_t>(kThreads * kCallsEach));
  EXPECT_FALSE(api.upload_offset(UploadId("u")));
}

}  // namespace
}  // namespace corvessa::protocol::testing
