/*
 * Drives an HttpSync client against a scripted loopback server and checks both the request that
 * goes out and the result that comes back. Each test registers its answers with the gate, makes
 * its calls and then reads the recorded requests, whose number shows whether something was fetched
 * again or not at all. Requests of a fixed form are rows of one table run by a single test body.
 * The other tests cover how roots are found, how answers are repaired or refused, which texts may
 * enter a header and how sign-out drops the credentials.
 */
#include "http/http_sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/json/write.h"
#include "http/testing/loopback_server.h"
#include "http/testing/scripted_token_store.h"
#include "http/testing/signed_in_client.h"
#include "http/testing/token_gate.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::SyncApi;
using testing::LoopbackServer;
using testing::ScriptedTokenStore;
using testing::TokenGate;

// Recorded requests carry this prefix while the paths given to the gate do not, so the checks join
// the two.
constexpr std::string_view kApi = testing::SignedInClient::kApiPath;

// `root_id` is pasted between raw JSON fragments without escaping, so it must be text that is
// valid inside a JSON string, such as "r1" or "0".
std::string account_json(std::string_view root_id) {
  return R"({"user_id":"u1","email":"anna@example.it","display_name":"Anna",)"
         R"("sync_enabled":true,"root_id":")" +
         std::string(root_id) + R"(","quota":{"used":0},"device":{"id":"d1","name":"pc"}})";
}

// Has no parent_id, so a parent found in the resulting folder was filled in by the client.
constexpr const char* kFolderAnswer =
    R"({"id":"9","name":"Nuova","kind":"folder","revision":"r1"})";

ClientOptions test_options() { return testing::loopback_options(); }

using Archive = testing::SignedInClient;

// Takes the client out of the result without checking it, which relies on "7" being a decimal id
// (see SharesNeedDecimalIds). The tests use it as a temporary that lives until the end of the full
// expression, so a result they store outlives the client that gave it.
std::unique_ptr<SyncApi> share(HttpSync& client) { return std::move(*client.shared("7")); }

// One call, the reply it gets and the one request it must cause. The defaults describe a 200 reply
// of {} to a request without query or body, so a row names only what differs.
struct WireCase {
  std::string name;
  // True when the call ended as the row expects, which is plain success except for
  // WebsiteBackupFolder.
  std::function<bool(HttpSync&)> call;
  std::string method;
  std::string path;
  std::string answer = "{}";
  int status = 200;
  // Compared in its percent-encoded form without the leading "?", so the page token "p 2&x" is
  // expected as p%202%26x.
  std::string query;
  // Compared as text, so key order and the absence of spaces count. An empty one also means that
  // no Content-Type may be sent.
  std::string body;
  // Headers that must be sent with these values; "" for one that must not.
  std::map<std::string, std::string> headers;
};

class WireForm : public ::testing::TestWithParam<WireCase> {};

// The sign-in token, language and client version are expected in every row, including the one that
// reaches the account path through a share.
TEST_P(WireForm, SendsExactlyThisRequest) {
  const WireCase& c = GetParam();
  Archive archive;
  archive.gate.serve(c.method, c.path, c.status, c.answer);
  EXPECT_TRUE(c.call(*archive.client));
  const auto received = archive.requests();
  // Stops the test before received[0] is read when nothing arrived, and also fails if the client
  // sent a second request, for instance to look up the share first.
  ASSERT_EQ(received.size(), 1u);
  const auto& sent = received[0];
  EXPECT_EQ(sent.method, c.method);
  EXPECT_EQ(sent.path, std::string(kApi) + c.path);
  EXPECT_EQ(sent.query, c.query);
  EXPECT_EQ(sent.body, c.body);
  EXPECT_EQ(sent.header("Authorization"), "Bearer tok-access-0");
  EXPECT_EQ(sent.header("Accept"), "application/json");
  EXPECT_EQ(sent.header("Accept-Language"), "it-IT");
  EXPECT_EQ(sent.header("X-Client-Version"), "1.2.3");
  EXPECT_EQ(sent.header("Content-Type"), c.body.empty() ? "" : "application/json");
  for (const auto& [name, value] : c.headers) EXPECT_EQ(sent.header(name), value) << name;
}

// Serves both as the argument and as the source of the expected body in the MassChange row. That
// row therefore checks that the report's own to_body() goes out in compact form, not what its keys
// are.
const protocol::MassChangeReport kMassChange{
    .report_id = "m1", .count = 300, .window_s = 60, .sample_paths = {"a.txt"}};

// Several rows form pairs that show a rule from both sides: page token or none, parent at the root
// or in a folder, operation given or not. The lambda at the end puts the row's name into the test
// name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Operations, WireForm,
    ::testing::Values(
        WireCase{.name = "FirstTreePage",
                 .call = [](HttpSync& c) { return share(c)->list_tree(std::nullopt).has_value(); },
                 .method = "GET",
                 .path = "/shared/7/tree",
                 .answer = R"({"entries":[],"snapshot_cursor":"c1"})"},
        WireCase{.name = "LaterTreePage",
                 .call = [](HttpSync& c) { return share(c)->list_tree("p 2&x").has_value(); },
                 .method = "GET",
                 .path = "/shared/7/tree",
                 .answer = R"({"entries":[],"snapshot_cursor":"c1"})",
                 .query = "page_token=p%202%26x"},
        WireCase{.name = "ChangesLimitZero",
                 .call =
                     [](HttpSync& c) {
                       // A limit of 0 is raised to 1, and the slash in "c/1" becomes %2F. A wait
                       // of 0 is still sent rather than left out.
                       return share(c)->changes(protocol::Cursor("c/1"), 0, 0).has_value();
                     },
                 .method = "GET",
                 .path = "/shared/7/changes",
                 .answer = R"({"changes":[],"cursor":"c2","has_more":false})",
                 .query = "cursor=c%2F1&limit=1&wait=0"},
        WireCase{.name = "ChangesLimitCapped",
                 .call =
                     [](HttpSync& c) {
                       // 5000 is cut to 1000 here, while the wait of 30 goes out as given.
                       // list_trash makes no such cut: its row sends limit=5000, though it too
                       // raises 0 to 1.
                       return share(c)->changes(protocol::Cursor("c1"), 5000, 30).has_value();
                     },
                 .method = "GET",
                 .path = "/shared/7/changes",
                 .answer = R"({"changes":[],"cursor":"c2","has_more":false})",
                 .query = "cursor=c1&limit=1000&wait=30"},
        WireCase{.name = "LatestCursor",
                 .call = [](HttpSync& c) { return share(c)->latest_cursor().has_value(); },
                 .method = "GET",
                 .path = "/shared/7/changes/latest",
                 .answer = R"({"cursor":"c9"})"},
        WireCase{.name = "FolderAtShareRoot",
                 .call =
                     [](HttpSync& c) {
                       // NodeId "0" means the share's own root and goes out as null. The key has
                       // to be present, since the body is compared as text.
                       return share(c)
                           ->create_folder({.parent = NodeId("0"), .name = "Nuova"}, "k1")
                           .has_value();
                     },
                 .method = "POST",
                 .path = "/shared/7/folders",
                 .answer = kFolderAnswer,
                 .body = R"({"name":"Nuova","parent_id":null})",
                 .headers = {{"Idempotency-Key", "k1"}}},
        WireCase{.name = "FolderInFolder",
                 .call =
                     [](HttpSync& c) {
                       // In contrast to the root, folder "5" is sent as a string id.
                       return share(c)
                           ->create_folder({.parent = NodeId("5"), .name = "Nuova"}, "k1")
                           .has_value();
                     },
                 .method = "POST",
                 .path = "/shared/7/folders",
                 .answer = kFolderAnswer,
                 .body = R"({"name":"Nuova","parent_id":"5"})"},
        WireCase{.name = "MoveToShareRoot",
                 .call =
                     [](HttpSync& c) {
                       // Revision r1 travels in If-Match inside double quotes, the form HTTP
                       // requires for an entity tag, and "k2" becomes the Idempotency-Key. The new
                       // parent "0" turns into null here too.
                       return share(c)
                           ->move_node({.node = NodeId("5"),
                                        .if_match = protocol::Revision("r1"),
                                        .new_parent = NodeId("0"),
                                        .new_name = "B"},
                                       "k2")
                           .has_value();
                     },
                 .method = "PATCH",
                 .path = "/shared/7/nodes/5",
                 .answer = kFolderAnswer,
                 .body = R"({"new_name":"B","new_parent_id":null})",
                 .headers = {{"If-Match", "\"r1\""}, {"Idempotency-Key", "k2"}}},
        WireCase{
            .name = "TrashRecursiveWithoutOperation",
            .call =
                [](HttpSync& c) {
                  // No operation is set, so the row expects no X-Operation-Id. A 204 with an empty
                  // body counts as success although there is no JSON to read.
                  return share(c)
                      ->trash_node({.node = NodeId("5"),
                                    .if_match = protocol::Revision("r2"),
                                    .recursive = true},
                                   "k3")
                      .has_value();
                },
            .method = "DELETE",
            .path = "/shared/7/nodes/5",
            .answer = "",
            .status = 204,
            .query = "recursive=true",
            .headers = {{"If-Match", "\"r2\""}, {"Idempotency-Key", "k3"}, {"X-Operation-Id", ""}}},
        WireCase{.name = "TrashWithOperation",
                 .call =
                     [](HttpSync& c) {
                       // `recursive` is left at its default, yet the query still spells out
                       // recursive=false. The default reply, 200 with {}, is accepted just like
                       // the 204 in the row above.
                       return share(c)
                           ->trash_node({.node = NodeId("5"),
                                         .if_match = protocol::Revision("r2"),
                                         .operation = "op1"},
                                        "k3")
                           .has_value();
                     },
                 .method = "DELETE",
                 .path = "/shared/7/nodes/5",
                 .query = "recursive=false",
                 .headers = {{"X-Operation-Id", "op1"}}},
        WireCase{
            .name = "TrashListLimitZero",
            .call = [](HttpSync& c) { return share(c)->list_trash(0, std::nullopt).has_value(); },
            .method = "GET",
            .path = "/shared/7/trash",
            .answer = R"({"items":[],"next_cursor":null,"has_more":false})",
            .query = "limit=1"},
        WireCase{.name = "TrashListUncapped",
                 .call = [](HttpSync& c) { return share(c)->list_trash(5000, "t1").has_value(); },
                 .method = "GET",
                 .path = "/shared/7/trash",
                 .answer = R"({"items":[],"next_cursor":null,"has_more":false})",
                 .query = "limit=5000&cursor=t1"},
        WireCase{.name = "Restore",
                 .call =
                     [](HttpSync& c) {
                       // The ids are not in ascending order, so the expected ["6","5"] shows that
                       // the client keeps the caller's order.
                       const std::vector<NodeId> ids{NodeId("6"), NodeId("5")};
                       return share(c)->restore_trash(ids, "k4").has_value();
                     },
                 .method = "POST",
                 .path = "/shared/7/trash/restore",
                 .answer = R"({"results":[]})",
                 .body = R"({"ids":["6","5"]})",
                 .headers = {{"Idempotency-Key", "k4"}}},
        WireCase{.name = "AccountFromAShare",
                 .call = [](HttpSync& c) { return share(c)->account().has_value(); },
                 .method = "GET",
                 .path = "/account",
                 .answer = account_json("r1")},
        WireCase{.name = "Workspaces",
                 .call = [](HttpSync& c) { return c.list_workspaces().has_value(); },
                 .method = "GET",
                 .path = "/workspaces",
                 .answer = R"({"workspaces":[]})"},
        WireCase{.name = "Shares",
                 .call = [](HttpSync& c) { return c.list_shared().has_value(); },
                 .method = "GET",
                 .path = "/shared",
                 .answer = R"({"shared":[]})"},
        WireCase{.name = "WebsiteBackupFolder",
                 .call =
                     [](HttpSync& c) {
                       // A null plesk_backup is a valid answer: the call succeeds and holds an
                       // empty value. Testing `folder` first keeps a failed result from being
                       // dereferenced.
                       auto folder = c.plesk_backup_folder();
                       return folder && !*folder;
                     },
                 .method = "GET",
                 .path = "/plesk-backup",
                 .answer = R"({"plesk_backup":null})"},
        WireCase{.name = "WipeDone",
                 .call =
                     [](HttpSync& c) {
                       // The expected body has errors before removed_files, the reverse of this
                       // initialiser, so the key order does not come from the caller.
                       return c.device_wipe_done({.removed_files = 3, .errors = 1}).has_value();
                     },
                 .method = "POST",
                 .path = "/device/wipe-done",
                 .answer = "",
                 .status = 204,
                 .body = R"({"errors":1,"removed_files":3})"},
        WireCase{.name = "MassChange",
                 .call = [](HttpSync& c) { return c.report_mass_change(kMassChange).has_value(); },
                 .method = "POST",
                 .path = "/reports/mass-change",
                 .answer = "",
                 .status = 204,
                 .body = base::json::write_compact(kMassChange.to_body())},
        WireCase{.name = "Logout",
                 .call = [](HttpSync& c) { return c.logout().has_value(); },
                 .method = "POST",
                 .path = "/auth/logout",
                 .body = "{}"}),
    [](const auto& info) { return info.param.name; });

// The first page needs the root's id and asks the account for it; the later page and the new
// folder must then reuse "r1".
TEST(HttpSyncScopes, PersonalRootIsReadFromTheAccountOnce) {
  Archive archive;
  archive.gate.serve("GET", "/account", 200, account_json("r1"));
  archive.gate.serve("GET", "/tree", 200, R"({"entries":[],"snapshot_cursor":"c1"})");
  archive.gate.serve("POST", "/folders", 200, kFolderAnswer);
  auto page = archive.client->list_tree(std::nullopt);
  ASSERT_TRUE(page) << protocol::to_string(page.error());
  // The server sent no entries, so the single one is the root itself, which the client adds to the
  // first page.
  ASSERT_EQ(page->entries.size(), 1u);
  EXPECT_EQ(page->entries[0].id, NodeId("r1"));
  ASSERT_TRUE(archive.client->list_tree("p2"));
  auto folder = archive.client->create_folder({.parent = NodeId("r1"), .name = "Nuova"}, "k");
  ASSERT_TRUE(folder) << protocol::to_string(folder.error());
  EXPECT_EQ(folder->parent_id, NodeId("r1"));

  const auto sent = archive.requests();
  // One account request, two tree pages and one folder. A fifth request would mean that the root
  // had been looked up again.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].path, std::string(kApi) + "/account");
  EXPECT_EQ(sent[1].path, std::string(kApi) + "/tree");
  EXPECT_EQ(sent[2].path, std::string(kApi) + "/tree");
  // The id "r1" is sent as it stands although it is the personal root; it is not turned into null
  // as "0" is.
  EXPECT_EQ(sent[3].body, R"({"name":"Nuova","parent_id":"r1"})");
}

// After two explicit account calls the folder needs no third one, hence three requests in all. The
// parent "0", the root in the newer answer, goes out as null.
TEST(HttpSyncScopes, EveryAccountAnswerRenewsThePersonalRoot) {
  Archive archive;
  archive.gate.serve("GET", "/account", 200, account_json("r1"));
  ASSERT_TRUE(archive.client->account());
  // The test relies on this answer taking over from the one already registered for the same path.
  archive.gate.serve("GET", "/account", 200, account_json("0"));
  ASSERT_TRUE(archive.client->account());
  archive.gate.serve("POST", "/folders", 200, kFolderAnswer);
  ASSERT_TRUE(archive.client->create_folder({.parent = NodeId("0"), .name = "Nuova"}, "k"));
  const auto sent = archive.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].body, R"({"name":"Nuova","parent_id":null})");
}

// The ids "4" and "42" begin alike but have different roots, so finding "w-root" shows that the
// listed ids are compared whole.
TEST(HttpSyncScopes, SpaceRootComesFromTheListOnce) {
  Archive archive;
  archive.gate.serve("GET", "/workspaces", 200,
                     R"({"workspaces":[{"id":"4","name":"A","role":"admin","permissions":{},)"
                     R"("root_id":"x","cursor":"c"},{"id":"42","name":"B","role":"admin",)"
                     R"("permissions":{},"root_id":"w-root","cursor":"c"}]})");
  archive.gate.serve("GET", "/workspaces/42/tree", 200, R"({"entries":[],"snapshot_cursor":"c1"})");
  auto space = std::move(*archive.client->workspace("42"));
  auto page = space->list_tree(std::nullopt);
  ASSERT_TRUE(page) << protocol::to_string(page.error());
  EXPECT_EQ(page->entries.at(0).id, NodeId("w-root"));
  ASSERT_TRUE(space->list_tree(std::nullopt));
  // The list once and the tree twice: the second call takes the root from what the first one
  // learned.
  EXPECT_EQ(archive.requests().size(), 3u);
}

TEST(HttpSyncScopes, VanishedSpaceIsRevokedWithoutATreeRequest) {
  Archive archive;
  archive.gate.serve("GET", "/workspaces", 200, R"({"workspaces":[]})");
  // Making a client for an id that is not in the list succeeds. The loss shows only when the tree
  // is asked for, as an error that says access was revoked.
  auto space = std::move(*archive.client->workspace("42"));
  auto page = space->list_tree(std::nullopt);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), ClientError::api({.code = ErrorCode::kWorkspaceAccessRevoked,
                                            .message = "spazio di lavoro non più nell'elenco"}));
  const auto sent = archive.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, std::string(kApi) + "/workspaces");
}

// An id that is not made of ASCII digits gives a successful result holding a null pointer, not an
// error, so callers must check both levels. "../1" shows why the form matters: the id becomes part
// of the request path.
TEST(HttpSyncScopes, SharesNeedDecimalIds) {
  Archive archive;
  for (const std::string_view id : {"", "12a", "1 2", "-1", "\xd9\xa3", "../1"}) {
    auto client = archive.client->shared(id);
    ASSERT_TRUE(client);
    EXPECT_EQ(*client, nullptr) << id;
  }
  // Leading zeros are kept: "007" goes into the path as written, not as 7.
  archive.gate.serve("GET", "/shared/007/changes/latest", 200, R"({"cursor":"c"})");
  auto client = std::move(*archive.client->shared("007"));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->latest_cursor());
  // The one request belongs to "007", so the six refused ids sent nothing.
  EXPECT_EQ(archive.requests().size(), 1u);
}

// A deletion may carry a null entry or none at all, and both read as no entry. The upserted entry
// lacks a time and a parent, and the client fills in 1970-01-01T00:00:00Z and "0" instead of
// refusing the page.
TEST(HttpSyncAnswers, ChangeEntriesAreRepairedWhenPresent) {
  Archive archive;
  archive.gate.serve(
      "GET", "/shared/7/changes", 200,
      R"({"changes":[{"kind":"delete","node_id":"3","entry":null},{"kind":"delete","node_id":"4"},)"
      R"({"kind":"upsert","node_id":"5","entry":{"id":"5","name":"a","kind":"file","size":1,)"
      R"("revision":"r"}}],"cursor":"c2","has_more":false})");
  auto page = share(*archive.client)->changes(protocol::Cursor("c1"), 500, 0);
  ASSERT_TRUE(page) << protocol::to_string(page.error());
  ASSERT_EQ(page->changes.size(), 3u);
  EXPECT_FALSE(page->changes[0].entry);
  EXPECT_FALSE(page->changes[1].entry);
  ASSERT_TRUE(page->changes[2].entry);
  EXPECT_EQ(page->changes[2].entry->modified_at, protocol::Timestamp("1970-01-01T00:00:00Z"));
  EXPECT_EQ(page->changes[2].entry->parent_id, NodeId("0"));
}

struct RestoreCase {
  std::string name;
  std::string answer;
  // The start of the expected protocol error's text; when unset, the answer must be read as an
  // empty list.
  std::optional<std::string> error_prefix;
};

class RestoreAnswer : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreAnswer, IsReadOrRefused) {
  Archive archive;
  archive.gate.serve("POST", "/shared/7/trash/restore", 200, GetParam().answer);
  const std::vector<NodeId> ids{NodeId("5")};
  auto results = share(*archive.client)->restore_trash(ids, "k");
  if (!GetParam().error_prefix) {
    ASSERT_TRUE(results) << protocol::to_string(results.error());
    EXPECT_TRUE(results->empty());
    return;
  }
  ASSERT_FALSE(results);
  // Asserted before the next check because that one dereferences text(), which is counted on for a
  // protocol error.
  ASSERT_EQ(results.error().kind(), ClientError::Kind::kProtocol);
  EXPECT_TRUE(results.error().text()->starts_with(*GetParam().error_prefix))
      << *results.error().text();
}

// A missing results key and a null one both fail, with different texts, so neither can pass for a
// restore that had nothing to do. Only the start of the "json: " text is fixed, which leaves the
// parser's wording free.
INSTANTIATE_TEST_SUITE_P(
    Answers, RestoreAnswer,
    ::testing::Values(RestoreCase{"Empty", R"({"results":[]})", std::nullopt},
                      RestoreCase{"WithoutResults", R"({"ok":true})", "risposta senza results"},
                      RestoreCase{"NullResults", R"({"results":null})", "json: "}),
    [](const auto& info) { return info.param.name; });

// The account answers 500, so the personal root cannot be learned from it, yet the server has
// already restored the item. Reporting a failure would tell the caller that nothing had happened,
// so the result must still come through with id "5".
TEST(HttpSyncAnswers, RestoreThatHappenedIsNotTurnedIntoAnError) {
  Archive archive;
  archive.gate.serve("GET", "/account", 500, "");
  archive.gate.serve("POST", "/trash/restore", 200,
                     R"({"results":[{"id":"5","status":"restored","restored_items":1}]})");
  const std::vector<NodeId> ids{NodeId("5")};
  auto results = archive.client->restore_trash(ids, "k");
  ASSERT_TRUE(results) << protocol::to_string(results.error());
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].id, NodeId("5"));
}

// `sent` is the tag the caller already holds, `changed` whether a list comes back, and `tag` the
// one returned with that list, unset when the server gave none that can be used.
struct EtagCase {
  std::string name;
  std::optional<std::string> sent;
  int status;
  std::vector<std::pair<std::string, std::string>> headers;
  bool changed;
  std::optional<std::string> tag;
};

class RansomwareTag : public ::testing::TestWithParam<EtagCase> {};

TEST_P(RansomwareTag, AsksWithTheTagAndKeepsAUsableOne) {
  const EtagCase& c = GetParam();
  Archive archive;
  // A 304 carries no body in HTTP, so the gate serves an empty one; the 200 rows get a minimal
  // list.
  archive.gate.serve("GET", "/ransomware-list", c.status,
                     c.status == 304 ? ""
                                     : R"({"version":"v1","extensions":[],)"
                                       R"("ransom_notes":[]})",
                     c.headers);
  auto update = archive.client->ransomware_list_if_changed(c.sent);
  ASSERT_TRUE(update) << protocol::to_string(update.error());
  EXPECT_EQ(archive.requests().at(0).header("If-None-Match"), c.sent.value_or(""));
  // "Not modified" is a successful result with an empty value, so this inner level must be settled
  // before the etag is read through it.
  ASSERT_EQ(update->has_value(), c.changed);
  if (c.changed) {
    EXPECT_EQ((*update)->etag, c.tag);
  }
}

// Space and tab around a tag are removed but its quotes stay, so the TagTrimmed row keeps "e2"
// with the quotes. A tag of 200 characters is kept; at 201 it is dropped while the list itself is
// still delivered.
INSTANTIATE_TEST_SUITE_P(
    Answers, RansomwareTag,
    ::testing::Values(
        EtagCase{"NotModified", "W/\"e1\"", 304, {}, false, std::nullopt},
        EtagCase{"NoTagSentNoneKept", std::nullopt, 200, {}, true, std::nullopt},
        EtagCase{"TagTrimmed", "e0", 200, {{"ETag", " \"e2\"\t"}}, true, "\"e2\""},
        EtagCase{"TagTooLong", "e0", 200, {{"ETag", std::string(201, 'a')}}, true, std::nullopt},
        EtagCase{"LongestTag",
                 "e0",
                 200,
                 {{"ETag", std::string(200, 'a')}},
                 true,
                 std::string(200, 'a')}),
    [](const auto& info) { return info.param.name; });

// Reduces results of different value types to one optional error, so that the calls below fit a
// single signature. Empty means success.
template <class T>
std::optional<ClientError> error_of(const SyncApi::Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Tries five calls with three texts each. A line break inside a header value could end that line
// and begin another header, so the client must fail with a protocol error before it sends a
// request.
TEST(HttpSyncHeaders, ServerTextThatWouldBreakAHeaderLineIsNeverSent) {
  using Call = std::function<std::optional<ClientError>(HttpSync&, const std::string&)>;
  const std::pair<std::string, Call> calls[] = {
      {"move",
       [](HttpSync& c, const std::string& text) {
         return error_of(share(c)->move_node({.node = NodeId("5"),
                                              .if_match = protocol::Revision(text),
                                              .new_parent = NodeId("0"),
                                              .new_name = "B"},
                                             "k2"));
       }},
      {"trash",
       [](HttpSync& c, const std::string& text) {
         return error_of(share(c)->trash_node(
             {.node = NodeId("5"), .if_match = protocol::Revision(text)}, "k3"));
       }},
      {"download",
       [](HttpSync& c, const std::string& text) {
         return error_of(share(c)->download(
             {.node = NodeId("5"), .if_match = protocol::Revision(text), .start = 0, .end = 4}));
       }},
      {"logo",
       [](HttpSync& c, const std::string& text) { return error_of(c.account_logo(text, false)); }},
      {"ransomware list",
       [](HttpSync& c, const std::string& text) {
         return error_of(c.ransomware_list_if_changed(text));
       }},
  };
  // The third text needs its explicit length: built from the bare literal, the string would end at
  // the inner NUL and hold just "r2", which is acceptable.
  const std::string texts[] = {"r2\r\nX-Injected: 1", "r2\nX-Injected: 1",
                               std::string("r2\0X-Injected: 1", 17)};
  for (const auto& [name, call] : calls) {
    for (const std::string& text : texts) {
      // A new archive for each pair ties the empty request list to this one call.
      Archive archive;
      const std::optional<ClientError> error = call(*archive.client, text);
      ASSERT_TRUE(error) << name;
      EXPECT_EQ(error->kind(), ClientError::Kind::kProtocol) << name << ": " << to_string(*error);
      EXPECT_TRUE(archive.requests().empty()) << name;
    }
  }
}

// The second client shares the archive's token store but points at a port where no server answers.
// logout() reports the network failure and still drops the credentials, both in the store and in
// the client.
TEST(HttpSyncSignOut, ForgetsTheCredentialsWhenTheServerIsUnreachable) {
  Archive archive;
  auto store = archive.store;
  auto client = HttpSync::create("http://127.0.0.1:" + std::to_string(testing::unused_port()),
                                 test_options(), store);
  ASSERT_TRUE(client);
  auto outcome = (*client)->logout();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), ClientError::Kind::kNetwork);
  EXPECT_FALSE(store->held());
  EXPECT_FALSE((*client)->credentials());
}

// The same holds when a server does answer: the 500 makes logout() fail, but the store is emptied
// all the same.
TEST(HttpSyncSignOut, ForgetsTheCredentialsWhenTheServerRefuses) {
  Archive archive;
  archive.gate.serve("POST", "/auth/logout", 500, "");
  EXPECT_FALSE(archive.client->logout());
  EXPECT_FALSE(archive.store->held());
}

}  // namespace
}  // namespace corvessa::http
