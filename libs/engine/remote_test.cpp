/*
 * Tests the mirror's refresh against a real state database and a scripted server. Each test seeds
 * rows and a cursor, queues the server's answers, runs `refresh` or `full_snapshot`, and then
 * compares the outcome, the calls the server received, the mirrored ids and the stored cursor. The
 * failure tests look above all at what is left in the database: nothing of a broken listing, but
 * every feed page committed before the error. Answers must be queued before the call, in the order
 * in which it will ask for them.
 */
#include "engine/remote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/db/meta.h"
#include "engine/model/remote_row.h"
#include "engine/model/test_db.h"
#include "protocol/testing/scripted_sync_api.h"

namespace corvessa::engine::remote {
namespace {

using model::ok;
using model::value;
using protocol::ApiError;
using protocol::Change;
using protocol::ChangeKind;
using protocol::ChangesPage;
using protocol::ClientError;
using protocol::Cursor;
using protocol::Entry;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::NodeKind;
using protocol::Revision;
using protocol::TreePage;
using protocol::testing::ScriptedSyncApi;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace call = protocol::testing::call;

// The id doubles as the name, so a test tells its nodes apart by one string. Without a parent the
// node is a top one.
Entry entry(std::string id, std::optional<std::string> parent, NodeKind kind = NodeKind::kFile,
            std::string revision = "v1") {
  Entry e{
      .id = NodeId(id),
      .name = id,
      .kind = kind,
      .revision = Revision(std::move(revision)),
  };
  if (parent) e.parent_id = NodeId(std::move(*parent));
  return e;
}
Entry folder(std::string id, std::optional<std::string> parent) {
  return entry(std::move(id), std::move(parent), NodeKind::kFolder);
}

Change upsert(Entry e) {
  // The initializers run in order, so `node_id` is copied from `e` before `e` is moved into
  // `entry`.
  return Change{.kind = ChangeKind::kUpsert, .node_id = e.id, .entry = std::move(e)};
}
Change upsert_without_entry(std::string id) {
  // `entry` stays empty, the case that `apply_page` counts but does not write.
  return Change{.kind = ChangeKind::kUpsert, .node_id = NodeId(std::move(id))};
}
Change deletion(std::string id) {
  return Change{.kind = ChangeKind::kDelete, .node_id = NodeId(std::move(id))};
}

// `has_more` is false by default, so a page ends the feed unless the test says otherwise.
ChangesPage changes_page(std::vector<Change> changes, std::string cursor, bool has_more = false) {
  return ChangesPage{
      .changes = std::move(changes), .cursor = Cursor(std::move(cursor)), .has_more = has_more};
}

// Without a next token the page is the last of its listing, and its snapshot cursor is the one to
// be stored.
TreePage tree_page(std::vector<Entry> entries, std::string snapshot_cursor,
                   std::optional<std::string> next_page_token = std::nullopt) {
  return TreePage{.entries = std::move(entries),
                  .next_page_token = std::move(next_page_token),
                  .snapshot_cursor = Cursor(std::move(snapshot_cursor))};
}

ClientError cursor_expired() {
  return ClientError::api(ApiError{.code = ErrorCode::kCursorExpired, .message = "scaduto"});
}

class RefreshTest : public model::StateDbTest {
 protected:
  // The ids come out in ascending order whatever the order of insertion, so the expected lists
  // below are written sorted.
  std::vector<std::string> mirror_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, row] : value(model::remote_load(db_))) ids.push_back(id.text());
    return ids;
  }
  model::RemoteRow mirror_row(const std::string& id) {
    auto rows = value(model::remote_load(db_));
    auto it = rows.find(NodeId(id));
    // This check does not stop the test, so the line after it gives an empty row rather than
    // reading past the end of the map.
    EXPECT_NE(it, rows.end()) << id;
    return it == rows.end() ? model::RemoteRow{} : it->second;
  }
  // For a table of cases, each on a database of its own.
  void use_fresh_database(int round) {
    // The round is part of the file name, so each round of a test must pass a different number or
    // it would open the database of an earlier one.
    db_ = value(db::Db::open(dir_ / ("stato-" + std::to_string(round) + ".db")));
  }

  std::optional<std::string> stored_cursor() { return value(db_.meta_get(db::kMetaCursor)); }

  // Without a cursor the meta key is left unset, which is what makes `refresh` list the tree. Rows
  // go in through the same upsert as in the real code, so a seed must come before
  // `refuse_inserts_of` if it holds the refused node.
  void seed(std::vector<Entry> entries, std::optional<std::string> cursor) {
    for (const Entry& e : entries) ok(model::remote_upsert(db_, model::RemoteRow::from(e)));
    if (cursor) ok(db_.meta_set(db::kMetaCursor, *cursor));
  }

  // Refuses to store the node, so that a transaction fails in its middle.
  void refuse_inserts_of(const std::string& id) {
    // Other nodes pass the WHEN clause and are stored. The text given to RAISE comes back in the
    // database error, where a test can look for it.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON remote WHEN NEW.node_id = '" + id +
        "' BEGIN SELECT RAISE(ABORT, 'rifiutato'); END");
  }

  // The cursors the server was asked with, in call order; this shows the path `follow` took, where
  // the database only shows its end.
  std::vector<std::string> changes_cursors() {
    std::vector<std::string> cursors;
    for (const call::Changes& c : api_.calls_of<call::Changes>()) {
      cursors.push_back(c.cursor.text());
    }
    return cursors;
  }

  // Listing answers and change answers are queued apart, so a test may push them in any
  // interleaving; only the order within each queue matters.
  ScriptedSyncApi api_;
};

// The whole path from an empty database: two listing pages, then one feed page read from the
// listing's cursor.
TEST_F(RefreshTest, EmptyDatabaseListsEveryPageThenFollowsTheFeed) {
  api_.answers().list_tree.push(
      tree_page({folder("r", std::nullopt), entry("a", "r")}, "s1", "p2"));
  // The cursor differs from the first page's s1, so the feed call below shows which of the two was
  // kept.
  api_.answers().list_tree.push(tree_page({entry("b", "r")}, "s2"));
  api_.answers().changes.push(changes_page({upsert(entry("c", "r"))}, "c1"));

  auto outcome = refresh(db_, api_);

  ASSERT_TRUE(outcome.has_value());
  // Only the feed's single change is counted; the three listed entries are not.
  EXPECT_EQ(*outcome, (RefreshOutcome{.changes = 1, .full = true}));
  const auto listings = api_.calls_of<call::ListTree>();
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[0].page_token, std::nullopt);
  EXPECT_EQ(listings[1].page_token, "p2");
  const auto feed = api_.calls_of<call::Changes>();
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(feed[0].cursor, Cursor("s2"));  // the last page's snapshot cursor
  EXPECT_EQ(feed[0].limit, 500u);
  EXPECT_EQ(feed[0].wait_s, 0u);
  EXPECT_THAT(mirror_ids(), ElementsAre("a", "b", "c", "r"));
  EXPECT_EQ(mirror_row("r").kind, NodeKind::kFolder);
  EXPECT_EQ(stored_cursor(), "c1");
}

// With no cursor seeded, `refresh` has to list. The first page may already be written when the
// second fails, so the old row survives only if the clearing and the new rows are undone together.
TEST_F(RefreshTest, FailureOfALaterTreePageWritesNothing) {
  seed({entry("old", std::nullopt)}, std::nullopt);
  api_.answers().list_tree.push(tree_page({entry("a", std::nullopt)}, "s1", "p2"));
  api_.answers().list_tree.push(ClientError::network("timeout"));
  // Left over on purpose: two calls in all show that the listing stopped at the error and did not
  // try again.
  api_.answers().list_tree.push(tree_page({entry("b", std::nullopt)}, "s3"));

  auto outcome = refresh(db_, api_);

  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), RefreshError(ClientError::network("timeout")));
  EXPECT_EQ(api_.calls_of<call::ListTree>().size(), 2u);
  EXPECT_THAT(api_.calls_of<call::Changes>(), IsEmpty());
  EXPECT_THAT(mirror_ids(), ElementsAre("old"));
  EXPECT_EQ(stored_cursor(), std::nullopt);
}

// Node a is stored before b is refused, so the rollback has to undo both the clearing of the table
// and a finished insert. It calls `full_snapshot` directly, since `refresh` would follow c0 first.
TEST_F(RefreshTest, DatabaseFailureDuringFullListingKeepsTheOldMirrorAndCursor) {
  seed({entry("old", std::nullopt)}, "c0");
  refuse_inserts_of("b");
  api_.answers().list_tree.push(tree_page({entry("a", std::nullopt), entry("b", "a")}, "s1"));

  auto outcome = full_snapshot(db_, api_);

  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<db::DbError>(outcome.error()));
  EXPECT_THAT(mirror_ids(), ElementsAre("old"));
  EXPECT_EQ(stored_cursor(), "c0");
}

// The first page is written while the second is asked for: a write that
// fails there still leaves nothing of the listing.
TEST_F(RefreshTest, DatabaseFailureOnAnEarlyPageKeepsTheOldMirrorAndCursor) {
  seed({entry("old", std::nullopt)}, "c0");
  // Refusing a, on the first page, makes the write fail when the request for p2 has already been
  // started.
  refuse_inserts_of("a");
  api_.answers().list_tree.push(tree_page({entry("a", std::nullopt)}, "s1", "p2"));
  api_.answers().list_tree.push(tree_page({entry("b", std::nullopt)}, "s1"));

  auto outcome = full_snapshot(db_, api_);

  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<db::DbError>(outcome.error()));
  EXPECT_THAT(mirror_ids(), ElementsAre("old"));
  EXPECT_EQ(stored_cursor(), "c0");
}

// Two pages make 2 + 3 = 5 changes, the upsert without an entry among them. Node a comes in both
// pages and must end at v2, the later one.
TEST_F(RefreshTest, EachChangePageIsOneCommitAndTheCountsAreSummed) {
  seed({folder("r", std::nullopt), entry("gone", "r")}, "c0");
  api_.answers().changes.push(
      changes_page({upsert(entry("a", "r")), deletion("gone")}, "c1", /*has_more=*/true));
  api_.answers().changes.push(changes_page({upsert(entry("b", "r")), upsert_without_entry("r"),
                                            upsert(entry("a", "r", NodeKind::kFile, "v2"))},
                                           "c2"));

  auto outcome = refresh(db_, api_);

  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, (RefreshOutcome{.changes = 5, .full = false}));
  // The second call must use c1, the cursor of the page just applied.
  EXPECT_THAT(changes_cursors(), ElementsAre("c0", "c1"));
  EXPECT_THAT(api_.calls_of<call::ListTree>(), IsEmpty());
  EXPECT_THAT(mirror_ids(), ElementsAre("a", "b", "r"));
  EXPECT_EQ(mirror_row("a").revision, Revision("v2"));
  // The upsert without an entry left the folder as it was.
  EXPECT_EQ(mirror_row("r").kind, NodeKind::kFolder);
  EXPECT_EQ(stored_cursor(), "c2");
}

TEST_F(RefreshTest, ServerThatMakesNoProgressEndsTheRefresh) {
  // A listing whose next token is the one just sent.
  api_.answers().list_tree.push(tree_page({entry("a", std::nullopt)}, "s1", "p2"));
  // The first page's p2 is already in the set of seen tokens when this one hands it out again, so
  // no third request is made.
  api_.answers().list_tree.push(tree_page({entry("b", std::nullopt)}, "s1", "p2"));
  auto listing = refresh(db_, api_);
  ASSERT_FALSE(listing.has_value());
  ASSERT_TRUE(std::holds_alternative<ClientError>(listing.error()));
  EXPECT_EQ(std::get<ClientError>(listing.error()).kind(), ClientError::Kind::kProtocol);
  // The listing is one transaction, so the rows of both pages are gone. That empty database is
  // also the starting point of the second half.
  EXPECT_THAT(mirror_ids(), IsEmpty());
  EXPECT_EQ(stored_cursor(), std::nullopt);

  // A feed that promises more behind a cursor that did not move; the page
  // itself was applied with its cursor.
  seed({}, "c0");
  // The page is read from c0 and gives c0 back with more promised. `follow` noted c0 before the
  // call, so it stops after this one page.
  api_.answers().changes.push(changes_page({upsert(entry("c", std::nullopt))}, "c0", true));
  auto feed = refresh(db_, api_);
  ASSERT_FALSE(feed.has_value());
  ASSERT_TRUE(std::holds_alternative<ClientError>(feed.error()));
  EXPECT_EQ(std::get<ClientError>(feed.error()).kind(), ClientError::Kind::kProtocol);
  EXPECT_THAT(changes_cursors(), ElementsAre("c0"));
  EXPECT_THAT(mirror_ids(), ElementsAre("c"));
}

// Longer cycles, which a comparison with the token just sent would miss. For p2, p3, p4, p3 the
// fourth page repeats the second page's token, so the listing ends after four calls.
TEST_F(RefreshTest, ListingTokensThatComeBackEndTheListing) {
  // The next tokens the pages hand out, in order; the last one was handed out
  // before.
  const std::vector<std::vector<std::string>> cycles = {
      {"p2", "p3", "p2"},
      {"p2", "p3", "p4", "p2"},
      {"p2", "p3", "p4", "p3"},
  };
  int round = 0;
  for (const std::vector<std::string>& tokens : cycles) {
    SCOPED_TRACE(::testing::PrintToString(tokens));
    use_fresh_database(++round);
    ScriptedSyncApi api;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      api.answers().list_tree.push(
          tree_page({entry("n" + std::to_string(i), std::nullopt)}, "s1", tokens[i]));
    }
    // What a server that kept cycling would answer next.
    api.answers().list_tree.push(tree_page({entry("late", std::nullopt)}, "s1", tokens[1]));

    auto outcome = refresh(db_, api);

    ASSERT_FALSE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<ClientError>(outcome.error()));
    EXPECT_EQ(std::get<ClientError>(outcome.error()).kind(), ClientError::Kind::kProtocol);
    // One call for each token handed out: the repeated one is refused before it is sent, and the
    // extra answer stays unused.
    EXPECT_EQ(api.calls_of<call::ListTree>().size(), tokens.size());
    EXPECT_THAT(api.calls_of<call::Changes>(), IsEmpty());
    // Unlike the feed, a broken listing keeps none of its pages.
    EXPECT_THAT(mirror_ids(), IsEmpty());
    EXPECT_EQ(stored_cursor(), std::nullopt);
  }
}

// The feed's counterpart of the listing cycles. For c1, c2, c1 the pages are read from c0, c1 and
// c2; the third hands back c1, which was read from before, so three calls are made and c1 is what
// stays stored.
TEST_F(RefreshTest, ChangeCursorsThatComeBackEndTheRefresh) {
  // The cursors of the pages, each promising more, read from c0; the last
  // one was read from before.
  const std::vector<std::vector<std::string>> cycles = {
      {"c1", "c0"},
      {"c1", "c2", "c0"},
      {"c1", "c2", "c1"},
  };
  int round = 0;
  for (const std::vector<std::string>& cursors : cycles) {
    SCOPED_TRACE(::testing::PrintToString(cursors));
    use_fresh_database(++round);
    ScriptedSyncApi api;
    seed({}, "c0");
    for (std::size_t i = 0; i < cursors.size(); ++i) {
      // Each page brings a node of its own, so the number of mirrored rows equals the number of
      // pages applied.
      api.answers().changes.push(changes_page(
          {upsert(entry("n" + std::to_string(i), std::nullopt))}, cursors[i], /*has_more=*/true));
    }
    api.answers().changes.push(changes_page({upsert(entry("late", std::nullopt))}, "c9", true));

    auto outcome = refresh(db_, api);

    ASSERT_FALSE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<ClientError>(outcome.error()));
    EXPECT_EQ(std::get<ClientError>(outcome.error()).kind(), ClientError::Kind::kProtocol);
    EXPECT_EQ(api.calls_of<call::Changes>().size(), cursors.size());
    // Every page that came was applied with its own cursor.
    EXPECT_EQ(mirror_ids().size(), cursors.size());
    EXPECT_EQ(stored_cursor(), cursors.back());
  }
}

// Node b is written before bad is refused in the same page, so b must vanish with it, while a and
// c1 from the page before remain.
TEST_F(RefreshTest, DatabaseFailureRollsBackOnlyTheFailingPage) {
  seed({}, "c0");
  refuse_inserts_of("bad");
  api_.answers().changes.push(changes_page({upsert(entry("a", std::nullopt))}, "c1", true));
  api_.answers().changes.push(
      changes_page({upsert(entry("b", std::nullopt)), upsert(entry("bad", std::nullopt))}, "c2"));

  auto outcome = refresh(db_, api_);

  ASSERT_FALSE(outcome.has_value());
  const auto* error = std::get_if<db::DbError>(&outcome.error());
  ASSERT_NE(error, nullptr);
  EXPECT_THAT(error->message, ::testing::HasSubstr("rifiutato"));
  EXPECT_THAT(mirror_ids(), ElementsAre("a"));
  EXPECT_EQ(stored_cursor(), "c1");
}

// An error other than an expired cursor must not start a listing. The not-found and internal cases
// are API errors too, so they show that the code is compared and not just the kind of failure.
TEST_F(RefreshTest, OtherFeedFailuresPassUnchangedAndAppliedPagesStay) {
  const ClientError failures[] = {
      ClientError::api(ApiError{.code = ErrorCode::kNotFound, .message = "assente"}),
      ClientError::api(ApiError{.code = ErrorCode::kInternal}),
      ClientError::network("connessione chiusa"),
      ClientError::protocol("json: atteso un oggetto"),
      ClientError::keychain("nessuna risposta"),
  };
  int round = 0;
  for (const ClientError& failure : failures) {
    SCOPED_TRACE(protocol::to_string(failure));
    use_fresh_database(++round);
    ScriptedSyncApi api;
    seed({}, "c0");
    api.answers().changes.push(changes_page({upsert(entry("a", std::nullopt))}, "c1", true));
    api.answers().changes.push(changes_page({upsert(entry("b", std::nullopt))}, "c2", true));
    // Fails on the third call, after two pages have been committed; c2 is then the cursor to
    // resume from.
    api.answers().changes.push(failure);

    auto outcome = refresh(db_, api);

    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), RefreshError(failure));
    EXPECT_THAT(api.calls_of<call::ListTree>(), IsEmpty());
    EXPECT_THAT(mirror_ids(), ElementsAre("a", "b"));
    EXPECT_EQ(stored_cursor(), "c2");
  }
}

// The stale node is in no listing page, so only the clearing of the table can remove it. The count
// of 1 is the deletion read from s1: the expired call brought no page and adds nothing.
TEST_F(RefreshTest, ExpiredCursorRebuildsTheMirrorAndReadsTheFeedFromTheSnapshot) {
  seed({entry("stale", std::nullopt)}, "c0");
  api_.answers().changes.push(cursor_expired());
  api_.answers().list_tree.push(tree_page({folder("r", std::nullopt), entry("a", "r")}, "s1"));
  api_.answers().changes.push(changes_page({deletion("a")}, "c1"));

  auto outcome = refresh(db_, api_);

  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, (RefreshOutcome{.changes = 1, .full = true}));
  EXPECT_THAT(changes_cursors(), ElementsAre("c0", "s1"));
  EXPECT_THAT(mirror_ids(), ElementsAre("r"));
  EXPECT_EQ(stored_cursor(), "c1");
}

TEST_F(RefreshTest, CursorThatKeepsExpiringEndsInItsError) {
  // With or without a stored cursor, the tree is listed at most three times.
  const std::optional<std::string> starts[] = {"c0", std::nullopt};
  int round = 0;
  for (const std::optional<std::string>& start : starts) {
    SCOPED_TRACE(start.value_or("(nessun cursore)"));
    use_fresh_database(++round);
    ScriptedSyncApi api;
    seed({}, start);
    // Five answers of each kind are more than can be used, so it is the limit on listings that
    // ends the call and not the end of the script.
    for (int i = 0; i < 5; ++i) {
      api.answers().changes.push(cursor_expired());
      api.answers().list_tree.push(
          tree_page({entry("n" + std::to_string(i), std::nullopt)}, "s" + std::to_string(i)));
    }

    auto outcome = refresh(db_, api);

    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), RefreshError(cursor_expired()));
    EXPECT_EQ(api.calls_of<call::ListTree>().size(), 3u);
    // From c0 the feed is asked once before the three listings and once after each, four calls.
    // Without a cursor the first listing comes before any feed call, which leaves three.
    EXPECT_EQ(api.calls_of<call::Changes>().size(), start ? 4u : 3u);
    // The last listing stays stored with its own cursor.
    EXPECT_THAT(mirror_ids(), ElementsAre("n2"));
    EXPECT_EQ(stored_cursor(), "s2");
  }
}

// Deleting f must take g and y below it, and x two levels down. The deletion of a node never
// mirrored is harmless but still counts, which gives 3 changes.
TEST_F(RefreshTest, DeletedFolderTakesItsSubtreeAndALaterUpsertRecreatesAChild) {
  seed({folder("r", std::nullopt), folder("f", "r"), folder("g", "f"), entry("x", "g"),
        entry("y", "f"), entry("z", "r")},
       "c0");
  api_.answers().changes.push(changes_page(
      {deletion("f"), deletion("never-seen"), upsert(entry("x", "g", NodeKind::kFile, "v2"))},
      "c1"));

  auto outcome = refresh(db_, api_);

  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->changes, 3u);
  // Node x is back although its parent g is gone: an upsert does not need the parent's row. It
  // works because the changes of a page are applied in their order, the deletion first.
  EXPECT_THAT(mirror_ids(), ElementsAre("r", "x", "z"));
  EXPECT_EQ(mirror_row("x").revision, Revision("v2"));
  EXPECT_EQ(stored_cursor(), "c1");
}

// Each of p and q is the other's parent. Deleting p collects p, then q, then s under q, and meets
// p again, which UNION drops. The folder that is its own parent ends in the same way after one
// step.
TEST_F(RefreshTest, ParentCycleInTheMirrorDoesNotLoop) {
  seed({folder("p", "q"), folder("q", "p"), entry("s", "q"), folder("self", "self"),
        entry("t", std::nullopt)},
       "c0");
  api_.answers().changes.push(changes_page({deletion("p"), deletion("self")}, "c1"));

  auto outcome = refresh(db_, api_);

  ASSERT_TRUE(outcome.has_value());
  EXPECT_THAT(mirror_ids(), ElementsAre("t"));
}

}  // namespace
}  // namespace corvessa::engine::remote
