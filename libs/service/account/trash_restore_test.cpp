/*
 * Runs the restore code against a scripted server, a fake clock and a real log file in a temporary
 * directory. The main fixture keeps a small trash that restores really shrink, so the tests can
 * compare the returned results, the requests sent and the items left over. Answers pushed by a
 * test are used up first and in order, which lets it fail one chosen request and leave the rest to
 * the fixture. A derived fixture tests chunking without any listing, and plain tests at the end
 * cover operation ids, size limits and paging.
 */
#include "service/account/trash_restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/time_text.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/fake_clock.h"
#include "protocol/testing/scripted_sync_api.h"
#include "service/log/logfile.h"
#include "service/testing/trash_item.h"

namespace corvessa::service::account::trash {
namespace {

using protocol::ApiError;
using protocol::ClientError;
using protocol::DeletedFrom;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::NodeKind;
using protocol::RestoreError;
using protocol::RestoreStatus;
using protocol::TrashItem;
using protocol::TrashLimits;
using protocol::TrashRestoreResult;
using protocol::testing::FakeClock;
using protocol::testing::ScriptedSyncApi;
using service::testing::trash_item;
namespace call = protocol::testing::call;

std::vector<NodeId> ids(std::initializer_list<const char*> texts) {
  std::vector<NodeId> out;
  for (const char* text : texts) out.emplace_back(text);
  return out;
}

// Without retry_after_s the refusal names no wait, and a rate-limited restore falls back to its
// own 5 s.
ClientError refusal(ErrorCode code, std::optional<std::uint64_t> retry_after_s = std::nullopt) {
  return ClientError::api(ApiError{.code = code, .message = "no", .retry_after_s = retry_after_s});
}

// The status is left at its default, which the tests rely on being kRestored: companions answered
// through this helper are counted.
TrashRestoreResult ok(std::string id, std::uint64_t restored_items = 0) {
  return TrashRestoreResult{.id = NodeId(std::move(id)), .restored_items = restored_items};
}

// Equal to what restore_chunks itself makes up for each id of a failed request, so it serves both
// as a server answer and as an expected result.
TrashRestoreResult conflict(std::string id) {
  return TrashRestoreResult{.id = NodeId(std::move(id)),
                            .status = RestoreStatus::kError,
                            .error = RestoreError::kConflict};
}

// A trash on the scripted server: listed in pages of the asked size, restored
// items leave it. Answers pushed by a test come first.
class TrashRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log goes to the test's own directory, where log() reads it back.
    ASSERT_TRUE(logfile::init(dir_.at("logs")));
    api_.answers().list_trash.answer_with([this](const call::ListTrash& c) {
      // The cursor is the offset of the next item as text. With three items and a limit of 2, the
      // first page holds items 0 and 1 and names "2"; the second holds the last item and names no
      // cursor.
      const std::size_t from = c.cursor ? std::stoul(*c.cursor) : 0;
      const std::size_t to = std::min(trash_.size(), from + c.limit);
      protocol::TrashPage page{.items = {trash_.begin() + from, trash_.begin() + to}};
      if (to < trash_.size()) page.next_cursor = std::to_string(to);
      return std::optional(protocol::SyncApi::Result<protocol::TrashPage>(std::move(page)));
    });
    // An id that is not in the trash gets an error result of its own while the others in the
    // request are still restored, so a repeated restore would show up as kNotInTrash.
    api_.answers().restore_trash.answer_with([this](const call::RestoreTrash& c) {
      std::vector<TrashRestoreResult> results;
      for (const NodeId& id : c.nodes) {
        const auto at = std::find_if(trash_.begin(), trash_.end(),
                                     [&](const TrashItem& i) { return i.id == id; });
        if (at == trash_.end()) {
          results.push_back(
              {.id = id, .status = RestoreStatus::kError, .error = RestoreError::kNotInTrash});
          continue;
        }
        trash_.erase(at);
        // A name missing from counts_ is entered with 0, the case in which the code under test has
        // to count the item itself.
        results.push_back(ok(id.text(), counts_[id.text()]));
      }
      return std::optional(protocol::SyncApi::Result<std::vector<TrashRestoreResult>>(results));
    });
  }

  // Takes the ids by value: the callee only gets a span, and the parameter keeps them alive for
  // the whole call. The operation ids come from the default random source.
  std::expected<Results, ClientError> restore(std::vector<NodeId> requested) {
    return restore_with_contents(api_, limits_, requested, RestoreEnv{.clock = clock_});
  }

  // Ids still in the trash, in listing order, since erasing an item does not reorder the others.
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (const TrashItem& i : trash_) out.push_back(i.id.text());
    return out;
  }
  // The ids of each restore request in the order sent, retries included.
  std::vector<std::vector<NodeId>> restore_requests() const {
    std::vector<std::vector<NodeId>> out;
    for (const call::RestoreTrash& c : api_.calls_of<call::RestoreTrash>()) out.push_back(c.nodes);
    return out;
  }
  std::string log() const { return dir_.read("logs/corvessa.log"); }

  platform::testing::TempDir dir_;
  ScriptedSyncApi api_;
  FakeClock clock_;
  TrashLimits limits_;
  // The server's trash. The scripted answers read it at each call, so a test may fill or replace
  // it after SetUp.
  std::vector<TrashItem> trash_;
  // What the server counts as restored with an item; 0 when not named.
  std::map<std::string, std::uint64_t> counts_;
};

// Only "edge", exactly 60 s before the folder, comes back with it. The others fail on one
// condition each: too early by a second, later than the folder, outside its path, or deleted from
// another source.
TEST_F(TrashRestoreTest, RestoresWhatWentWithTheFolderWithinSixtySeconds) {
  trash_ = {
      trash_item("d", NodeKind::kFolder, "Docs/", "2026-01-05T10:00:00Z"),
      trash_item("edge", NodeKind::kFile, "Docs/x", "2026-01-05T09:59:00Z"),
      trash_item("early", NodeKind::kFile, "Docs/y", "2026-01-05T09:58:59Z"),
      trash_item("late", NodeKind::kFile, "Docs/z", "2026-01-05T10:00:01Z"),
      trash_item("sibling", NodeKind::kFile, "Docs2/a", "2026-01-05T10:00:00Z"),
      trash_item("web", NodeKind::kFile, "Docs/w", "2026-01-05T10:00:00Z", DeletedFrom::kWeb),
  };
  const auto results = restore(ids({"d"}));
  ASSERT_TRUE(results);
  // The companion counts 1 where the server gives no count.
  EXPECT_EQ(*results, std::vector{ok("d", 1)});
  EXPECT_EQ(left(), (std::vector<std::string>{"early", "late", "sibling", "web"}));
  EXPECT_NE(log().find("INFO ripristino dal cestino: 1 elementi cancellati con la cartella"),
            std::string::npos);
}

// The file shares the folder's source, time and path, so the source alone decides that it stays.
// Each of the four rounds lists once, before its restore.
TEST_F(TrashRestoreTest, FoldersDeletedElsewhereComeBackAlone) {
  for (const std::optional<DeletedFrom> from :
       {std::optional(DeletedFrom::kWeb), std::optional(DeletedFrom::kSystem),
        std::optional(DeletedFrom::kUnknown), std::optional<DeletedFrom>()}) {
    trash_ = {trash_item("d", NodeKind::kFolder, "Docs", "2026-01-05T10:00:00Z", from),
              trash_item("f", NodeKind::kFile, "Docs/f", "2026-01-05T10:00:00Z", from)};
    ASSERT_TRUE(restore(ids({"d"})));
    EXPECT_EQ(left(), std::vector<std::string>{"f"});
  }
  // Only the listing before the restore: no pass looked for companions.
  EXPECT_EQ(api_.calls_of<call::ListTrash>().size(), 4u);
}

// Each level lies 50 s before its parent, so every pass finds one level only.
TEST_F(TrashRestoreTest, DescendsIntoRestoredFoldersForAtMostTenPasses) {
  // With 50 s between levels, l2 lies 100 s before l0 and outside its window, but within that of
  // l1. It can therefore be found only once l1 has been restored and searched in turn.
  std::string path = "Docs";
  trash_.push_back(trash_item("l0", NodeKind::kFolder, path, "2026-01-05T10:00:00Z"));
  for (int level = 1; level <= 11; ++level) {
    path += "/l" + std::to_string(level);
    // 1767607200 is 2026-01-05T10:00:00Z, the time of l0, so l1 gets 09:59:10.
    trash_.push_back(trash_item("l" + std::to_string(level), NodeKind::kFolder, path,
                                base::rfc3339_utc_seconds(1767607200 - 50 * level)));
  }
  counts_["l0"] = 3;

  const auto results = restore(ids({"l0"}));
  ASSERT_TRUE(results);
  // The server counts 3 for l0 itself. Ten passes then restore l1 to l10, each reported with 0 and
  // so counted as 1, which makes 13.
  EXPECT_EQ(*results, std::vector{ok("l0", 3 + 10)});
  // An eleventh pass would be needed for l11. The listings add up the same way: one before the
  // restore and one for each of the ten passes.
  EXPECT_EQ(left(), std::vector<std::string>{"l11"});
  EXPECT_EQ(api_.calls_of<call::ListTrash>().size(), 11u);
}

// The header limit alone switches the client-side search off: the trash is not listed, and the one
// request names the folder only.
TEST_F(TrashRestoreTest, WithOperationIdsTheServerRestoresTheContents) {
  limits_.operation_id_header = "X-Operation-Id";
  trash_ = {trash_item("d", NodeKind::kFolder, "Docs", "2026-01-05T10:00:00Z"),
            trash_item("f", NodeKind::kFile, "Docs/f", "2026-01-05T10:00:00Z")};
  ASSERT_TRUE(restore(ids({"d"})));
  EXPECT_EQ(restore_requests(), std::vector<std::vector<NodeId>>{ids({"d"})});
  EXPECT_TRUE(api_.calls_of<call::ListTrash>().empty());
}

// The listing comes before the ids are looked at, hence one call. With no chunk sent there is no
// first error, so the empty result counts as success.
TEST_F(TrashRestoreTest, NothingAskedListsOnceAndRestoresNothing) {
  const auto results = restore({});
  ASSERT_TRUE(results);
  EXPECT_TRUE(results->empty());
  EXPECT_EQ(api_.calls_of<call::ListTrash>().size(), 1u);
  EXPECT_TRUE(restore_requests().empty());
}

TEST_F(TrashRestoreTest, AFailedListingOnlyCostsTheCompanions) {
  trash_ = {trash_item("d", NodeKind::kFolder, "Docs", "2026-01-05T10:00:00Z"),
            trash_item("f", NodeKind::kFile, "Docs/f", "2026-01-05T10:00:00Z")};
  // Consumed by the listing before the restore. The folder is then unknown as a folder, so it is
  // restored without any search and its count stays 0.
  api_.answers().list_trash.push(ClientError::network("giù"));
  const auto results = restore(ids({"d"}));
  ASSERT_TRUE(results);
  EXPECT_EQ(*results, std::vector{ok("d")});
  EXPECT_EQ(left(), std::vector<std::string>{"f"});
}

TEST_F(TrashRestoreTest, AFailedCompanionRestoreIsLoggedAndTheFolderStillReported) {
  trash_ = {trash_item("d", NodeKind::kFolder, "Docs", "2026-01-05T10:00:00Z"),
            trash_item("f", NodeKind::kFile, "Docs/f", "2026-01-05T10:00:00Z")};
  // A pushed answer bypasses the scripted trash, so "d" is reported as restored while both items
  // remain listed. The pass then finds "f", and its request meets the network error.
  api_.answers().restore_trash.push(std::vector{ok("d")});
  api_.answers().restore_trash.push(ClientError::network("giù"));
  const auto results = restore(ids({"d"}));
  ASSERT_TRUE(results);
  // The failed companion adds nothing to the count, and the folder's own result is unaffected.
  EXPECT_EQ(*results, std::vector{ok("d")});
  EXPECT_NE(log().find("AVVISO ripristino del contenuto di una cartella non riuscito: errore di "
                       "rete: giù"),
            std::string::npos);
}

TEST_F(TrashRestoreTest, FeatureDisabledEndsTheRestore) {
  // The refusal meets the first listing, so the call ends before any restore request is sent.
  api_.answers().list_trash.push(refusal(ErrorCode::kFeatureDisabled));
  auto listed = restore(ids({"a"}));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().api_error()->code, ErrorCode::kFeatureDisabled);
  EXPECT_TRUE(restore_requests().empty());

  // Results of earlier chunks are dropped too.
  limits_.restore_max_items = 1;
  // With one id per request, "a" succeeds and "b" is refused. "c" is never sent, which is why two
  // requests are expected below.
  api_.answers().restore_trash.push(std::vector{ok("a")});
  api_.answers().restore_trash.push(refusal(ErrorCode::kFeatureDisabled));
  auto restored = restore(ids({"a", "b", "c"}));
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().api_error()->code, ErrorCode::kFeatureDisabled);
  EXPECT_EQ(restore_requests().size(), 2u);
}

// Five files and two ids per request, so asking for all of them takes three requests: two full
// ones and one with a single id.
class RestoreChunksTest : public TrashRestoreTest {
 protected:
  void SetUp() override {
    TrashRestoreTest::SetUp();
    limits_.restore_max_items = 2;
    for (const char* id : {"a", "b", "c", "d", "e"}) {
      trash_.push_back(
          trash_item(id, NodeKind::kFile, std::string("f/") + id, "2026-01-05T10:00:00Z"));
    }
  }
  // Calls restore_chunks directly, so neither listings nor companions play a part.
  std::expected<Results, ClientError> chunks(std::vector<NodeId> requested) {
    return restore_chunks(api_, limits_, requested, RestoreEnv{.clock = clock_});
  }
};

TEST_F(RestoreChunksTest, AFailedChunkBecomesConflictsInPlace) {
  // Picks the failing request by its first id, which is "c" only for the middle chunk; the chunks
  // on either side succeed.
  api_.answers().restore_trash.answer_with([](const call::RestoreTrash& c) {
    if (c.nodes.front() == NodeId("c")) {
      return std::optional(protocol::SyncApi::Result<Results>(
          std::unexpect, ClientError::network("connessione chiusa")));
    }
    Results results;
    for (const NodeId& id : c.nodes) results.push_back(ok(id.text()));
    return std::optional(protocol::SyncApi::Result<Results>(results));
  });
  const auto results = chunks(ids({"a", "b", "c", "d", "e"}));
  ASSERT_TRUE(results);
  // The made-up conflicts stand where the answers for "c" and "d" would have been, and the last
  // chunk is still sent after the failure.
  EXPECT_EQ(*results, (Results{ok("a"), ok("b"), conflict("c"), conflict("d"), ok("e")}));
  EXPECT_EQ(restore_requests(), (std::vector{ids({"a", "b"}), ids({"c", "d"}), ids({"e"})}));
  EXPECT_NE(log().find("AVVISO ripristino dal cestino non riuscito: errore di rete: connessione "
                       "chiusa"),
            std::string::npos);

  // Fresh operation ids, one per chunk, in their fixed form.
  const auto calls = api_.calls_of<call::RestoreTrash>();
  for (const call::RestoreTrash& c : calls) {
    // 8 characters of "restore-" and two hex digits for each of 16 bytes make 40. The digit check
    // below starts at position 8, just behind the prefix.
    EXPECT_EQ(c.idempotency_key.size(), 40u);
    EXPECT_TRUE(c.idempotency_key.starts_with("restore-"));
    EXPECT_EQ(c.idempotency_key.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  }
  EXPECT_NE(calls[0].idempotency_key, calls[1].idempotency_key);
  EXPECT_NE(calls[1].idempotency_key, calls[2].idempotency_key);
}

TEST_F(RestoreChunksTest, NothingRestoredFailsWithTheFirstError) {
  // This request succeeds but restores nothing, so it neither sets the first error nor prevents
  // the failure. Of the two network errors that follow, the earlier one is returned.
  api_.answers().restore_trash.push(Results{conflict("a"), conflict("b")});
  api_.answers().restore_trash.push(ClientError::network("primo"));
  api_.answers().restore_trash.push(ClientError::network("secondo"));
  const auto results = chunks(ids({"a", "b", "c", "d", "e"}));
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error(), ClientError::network("primo"));
}

TEST_F(RestoreChunksTest, RateLimitedChunkWaitsOnceUpToThirtySeconds) {
  struct Case {
    std::optional<std::uint64_t> retry_after_s;
    bool second_refused;
    std::vector<std::uint64_t> sleeps;
    Results results;
  };
  // A missing wait becomes 5 s and a wait of 0 still retries, while 31 s gives up without
  // sleeping. In the last row the retry is refused too: no second sleep follows, and the chunk
  // turns into conflicts. "c" forms its own chunk and succeeds in every row.
  const std::vector<Case> cases = {
      {30, false, {30'000}, {ok("a"), ok("b"), ok("c")}},
      {std::nullopt, false, {5'000}, {ok("a"), ok("b"), ok("c")}},
      {0, false, {0}, {ok("a"), ok("b"), ok("c")}},
      {31, false, {}, {conflict("a"), conflict("b"), ok("c")}},
      {1, true, {1'000}, {conflict("a"), conflict("b"), ok("c")}},
  };
  for (const Case& c : cases) {
    // 999 only labels the row that has no retry_after_s.
    SCOPED_TRACE(c.retry_after_s.value_or(999));
    // Fresh for each row, so that calls, sleeps and leftover answers do not carry over into the
    // next.
    ScriptedSyncApi api;
    FakeClock clock;
    api.answers().restore_trash.push(refusal(ErrorCode::kRateLimited, c.retry_after_s));
    if (c.second_refused) {
      api.answers().restore_trash.push(refusal(ErrorCode::kRateLimited, 1));
    } else if (!c.sleeps.empty()) {
      // Pushed only where a retry is expected. Answers are used in order, so in the 31 s row an
      // extra one would be taken by the request for "c".
      api.answers().restore_trash.push(Results{ok("a"), ok("b")});
    }
    api.answers().restore_trash.push(Results{ok("c")});
    const auto results = restore_chunks(api, limits_, ids({"a", "b", "c"}), {.clock = clock});
    ASSERT_TRUE(results);
    EXPECT_EQ(*results, c.results);
    EXPECT_EQ(clock.sleeps(), c.sleeps);
    const auto calls = api.calls_of<call::RestoreTrash>();
    // Two chunks make two requests, and a retry adds a third between them; index 2 is then the
    // request for "c" with its own id.
    ASSERT_EQ(calls.size(), c.sleeps.empty() ? 2u : 3u);
    // The retry repeats the chunk under its operation id.
    if (!c.sleeps.empty()) {
      EXPECT_EQ(calls[1].nodes, calls[0].nodes);
      EXPECT_EQ(calls[1].idempotency_key, calls[0].idempotency_key);
      EXPECT_NE(calls[2].idempotency_key, calls[0].idempotency_key);
    }
  }
}

// Multiples of 17 have two equal hex digits: 1 gives 11, 10 gives aa and 15 gives 255, or ff. For
// the 16 bytes of an operation id the values just fit in a byte.
std::string counting_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 17);
  return bytes;
}

// The known bytes show that leading zeros are kept, letters are lower case and the byte order is
// preserved.
TEST(OperationIdTest, TwoHexDigitsPerRandomByte) {
  EXPECT_EQ(new_operation_id(&counting_bytes), "restore-00112233445566778899aabbccddeeff");
}

// Both sizes get the same server value, so one table covers the two limits: 0 is raised to 1 and
// 101 lowered to 100.
TEST(BatchSizeTest, HeldBetweenOneAndAHundred) {
  struct Case {
    std::uint32_t server;
    std::uint32_t used;
  };
  for (const Case& c : std::vector<Case>{{0, 1}, {1, 1}, {57, 57}, {100, 100}, {101, 100}}) {
    TrashLimits limits{.page_max = c.server, .restore_max_items = c.server};
    EXPECT_EQ(page_size(limits), c.used);
    EXPECT_EQ(chunk_size(limits), c.used);
  }
}

TEST(AllItemsTest, FollowsCursorsForAtMostFiftyPages) {
  ScriptedSyncApi api;
  api.answers().list_trash.answer_with([](const call::ListTrash& c) {
    // Page n holds one item named n and always points to n + 1, so this listing has no end of its
    // own and only the page limit stops it.
    const int n = c.cursor ? std::stoi(*c.cursor) : 0;
    protocol::TrashPage page{.items = {trash_item(std::to_string(n), NodeKind::kFile, "f", "x")},
                             .next_cursor = std::to_string(n + 1)};
    return std::optional(protocol::SyncApi::Result<protocol::TrashPage>(page));
  });
  const auto items = all_items(api, 7);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 50u);
  // The first call has no cursor and yields item 0, so the fiftieth page ends with item 49.
  EXPECT_EQ(items->back().id, NodeId("49"));
  const auto calls = api.calls_of<call::ListTrash>();
  EXPECT_EQ(calls.size(), 50u);
  EXPECT_EQ(calls.front().limit, 7u);
  EXPECT_EQ(calls.front().cursor, std::nullopt);
  EXPECT_EQ(calls[1].cursor, "1");
}

// The item of the first page is not handed out: the second page's error replaces the whole
// listing.
TEST(AllItemsTest, AnyFailedPageFailsTheListing) {
  ScriptedSyncApi api;
  api.answers().list_trash.push(protocol::TrashPage{
      .items = {trash_item("a", NodeKind::kFile, "f", "x")}, .next_cursor = "2"});
  api.answers().list_trash.push(ClientError::network("giù"));
  const auto items = all_items(api, 10);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), ClientError::network("giù"));
}

}  // namespace
}  // namespace corvessa::service::account::trash
