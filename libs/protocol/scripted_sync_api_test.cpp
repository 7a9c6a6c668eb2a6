/*
 * Exercises a scripted sync API that hands out prepared answers per method and logs each call. The
 * tests push answers through answers(), call the methods, then compare the results with the log.
 * Pushed answers are used first, in order; after them a function set with answer_with is asked,
 * and a call that gets no answer fails with a protocol error. The threaded tests share one object
 * between callers and check that no answer is given twice and that the answers follow the order of
 * the log.
 */
#include "protocol/testing/scripted_sync_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvessa::protocol::testing {
namespace {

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
  // Both answers are used up, so this third call fails with an error naming the method. It is
  // logged all the same, which is why three calls are expected below.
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
  // A push takes either the value of a successful answer or a ClientError for a failed one.
  // trash_node has no value to return, so its empty push scripts a plain success.
  api.answers().upload_chunk.push(std::uint64_t{3});
  api.answers().trash_node.push();
  api.answers().changes.push(
      ClientError::api(ApiError{.code = ErrorCode::kCursorExpired, .message = "scaduto"}));

  std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(api.upload_chunk(UploadId("u1"), 0, bytes), 3u);
  bytes.assign({9, 9, 9});  // the log holds its own copy
  EXPECT_TRUE(api.trash_node(TrashRequest{.node = NodeId("n1"), .recursive = true}, "chiave-1"));
  EXPECT_FALSE(api.changes(Cursor("c7"), 500, 0));
  // The scripted failure was taken like any other answer, so nothing is left in the queue.
  EXPECT_EQ(api.answers().changes.pending(), 0u);

  // Calls to different methods share one log in call order. Each entry has to be fetched with the
  // type of the call at that index, as std::get throws on another type.
  const std::vector<Call> calls = api.calls();
  ASSERT_EQ(calls.size(), 3u);
  const auto& chunk = std::get<call::UploadChunk>(calls[0]);
  EXPECT_EQ(chunk.upload_id, UploadId("u1"));
  EXPECT_EQ(chunk.length, 3u);
  // The digest must be that of 1, 2, 3 and not of the 9, 9, 9 written since; the length of 3 alone
  // could not tell them apart.
  EXPECT_EQ(chunk.digest, digest_of(std::vector<std::uint8_t>{1, 2, 3}));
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
  // The inner client is scripted before it is handed over, because ownership passes to the answer
  // queue and space is not to be used after that.
  auto space = std::make_unique<ScriptedSyncApi>();
  space->answers().latest_cursor.push(Cursor("ws-c"));
  api.answers().workspace.push(std::move(space));
  // A null client is a successful answer too, so the checks below look at the result and at the
  // pointer separately.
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
  // The answers are the numbers 0 to 199, one for each of the 4 * 50 calls, so a repeat can be
  // recognised by its value.
  for (std::uint64_t i = 0; i < kThreads * kCallsEach; ++i) api.answers().upload_offset.push(i);

  std::array<std::vector<std::uint64_t>, kThreads> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // Each thread appends to its own vector, so seen needs no lock. The dereference relies on
      // there being as many answers as calls.
      for (int i = 0; i < kCallsEach; ++i) seen[t].push_back(*api.upload_offset(UploadId("u")));
    });
  }
  for (std::thread& thread : threads) thread.join();

  // given[v] is set once answer v has turned up, so a second sighting fails. 200 values without a
  // repeat also mean that none of the 200 answers was lost.
  std::vector<bool> given(kThreads * kCallsEach, false);
  for (const auto& values : seen) {
    for (std::uint64_t v : values) {
      EXPECT_FALSE(given[v]) << v;
      given[v] = true;
    }
  }
  EXPECT_EQ(api.calls().size(), static_cast<std::size_t>(kThreads * kCallsEach));
  // One call more finds the queue empty.
  EXPECT_FALSE(api.upload_offset(UploadId("u")));
}

TEST(ScriptedSyncApi, ConcurrentCallersTakeAnswersInTheOrderTheyAreLogged) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 40;
  ScriptedSyncApi api;
  // The n-th answer is the number n, so an answer tells its place in the queue.
  for (std::uint64_t i = 0; i < kThreads * kCallsEach; ++i) api.answers().upload_offset.push(i);

  // Each call asks for its own id, so the log tells which call came n-th.
  std::array<std::map<std::string, std::uint64_t>, kThreads> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        // Thread 3 asks for "3-0" up to "3-39", so no two calls share an id.
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        seen[t][id] = *api.upload_offset(UploadId(id));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, std::uint64_t> answer_of;
  // The ids differ between threads, so merging the maps drops no entry.
  for (const auto& values : seen) answer_of.insert(values.begin(), values.end());
  const auto calls = api.calls_of<call::UploadOffset>();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kThreads * kCallsEach));
  for (std::size_t n = 0; n < calls.size(); ++n) {
    // If logging a call and taking its answer were separate steps, two callers could log as A, B
    // but take answers as B, A. A would then stand at index 0 with answer 1, and this check would
    // fail.
    EXPECT_EQ(answer_of.at(calls[n].upload_id.text()), n) << calls[n].upload_id.text();
  }
}

TEST(ScriptedSyncApi, AnswersByArgumentOncePushedAnswersAreTaken) {
  ScriptedSyncApi api;
  api.answers().download.push(ClientError::network("prima"));
  // The function is set before the first call, yet that call must still get the pushed error.
  api.answers().download.answer_with(
      [](const call::Download& c) -> std::optional<SyncApi::Result<DownloadChunk>> {
        if (c.request.node == NodeId("ignoto")) return std::nullopt;
        const std::string& id = c.request.node.text();
        // Node "n2" with end 2 gives the bytes of "n2" and a total of 2, so both fields show whose
        // arguments were answered.
        return DownloadChunk{.data = {id.begin(), id.end()}, .total = c.request.end};
      });

  EXPECT_EQ(api.download(DownloadRequest{.node = NodeId("a")}).error(),
            ClientError::network("prima"));

  // Concurrent callers each get the answer for their own arguments.
  constexpr int kThreads = 6;
  // Each thread fills the slot of its own number, and the slots are read only after the joins.
  std::array<std::optional<SyncApi::Result<DownloadChunk>>, kThreads> got;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      got[t] = api.download(DownloadRequest{.node = NodeId("n" + std::to_string(t)),
                                            .end = static_cast<std::uint64_t>(t)});
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    // Checks first that the slot was filled and then that its result holds a chunk, as both are
    // dereferenced below.
    ASSERT_TRUE(got[t] && *got[t]) << t;
    const std::string expected = "n" + std::to_string(t);
    EXPECT_EQ(std::string((*got[t])->data.begin(), (*got[t])->data.end()), expected);
    EXPECT_EQ((*got[t])->total, static_cast<std::uint64_t>(t));
  }

  // A call the function leaves unanswered fails like one past the script.
  EXPECT_EQ(api.download(DownloadRequest{.node = NodeId("ignoto")}).error(),
            ClientError::protocol("nessuna risposta preparata per download"));
  // One pushed answer, six concurrent ones and one call left unanswered make eight logged calls.
  EXPECT_EQ(api.calls_of<call::Download>().size(), static_cast<std::size_t>(kThreads + 2));
}

TEST(ScriptedSyncApi, AnAnswerFunctionMayCallBackIntoTheServer) {
  ScriptedSyncApi api;
  api.answers().latest_cursor.push(Cursor("c9"));
  api.answers().upload_offset.answer_with(
      [&api](const call::UploadOffset&) -> std::optional<SyncApi::Result<std::uint64_t>> {
        // Calls the same object while upload_offset is still being answered. A non-recursive lock
        // held around the function would block here.
        auto cursor = api.latest_cursor();
        // 9 shows that the inner call got its cursor, 0 that it failed.
        return cursor ? std::uint64_t{9} : std::uint64_t{0};
      });
  EXPECT_EQ(api.upload_offset(UploadId("u")), 9u);
  // The outer and the inner call are both in the log.
  EXPECT_EQ(api.calls().size(), 2u);
}

}  // namespace
}  // namespace corvessa::protocol::testing
