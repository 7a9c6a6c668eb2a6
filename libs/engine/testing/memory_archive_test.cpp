/*
 * Drives an in-memory archive both as a client, through the `SyncApi` calls, and as another
 * device, through edits such as `put_file` and `trash`, and checks the two views agree. The
 * fixture joins the archive to a state database: `refresh` pulls the tree or the feed into that
 * database, `mirror` reads it back as paths, and `archive_shape` gives the archive's side of the
 * comparison. Later tests run the upload and download steps against the same archive with real
 * files in a temporary folder. Edits reach the mirror only through `refresh`, so a test must call
 * it before comparing.
 */
#include "engine/testing/memory_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/db/meta.h"
#include "engine/model/remote_row.h"
#include "engine/model/test_db.h"
#include "engine/remote.h"
#include "engine/selective.h"
#include "engine/transfer.h"
#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::engine::testing {
namespace {

namespace call = protocol::testing::call;
using model::ok;
using model::value;
using protocol::ApiError;
using protocol::ClientError;
using protocol::CommitTarget;
using protocol::ContentHash;
using protocol::Entry;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::NodeKind;
using protocol::Revision;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The span only borrows the text. A temporary such as `content.substr(0, 4)` may be passed inside
// a call, because it lives until the full expression ends, but a span kept in a variable would
// dangle.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

ContentHash hash_of(std::string_view text) { return ContentHash::of(bytes_of(text)); }

// Gives a code only for errors the server answered with. A network error has none and yields
// nullopt, so tests that expect one compare the whole `ClientError` instead.
std::optional<ErrorCode> code_of(const ClientError& error) {
  if (const ApiError* api = error.api_error()) return api->code;
  return std::nullopt;
}

// Success also yields nullopt, so comparing with an expected code fails both when the call went
// through and when it failed without an API answer.
template <class T>
std::optional<ErrorCode> code_of(const protocol::SyncApi::Result<T>& result) {
  if (result) return std::nullopt;
  return code_of(result.error());
}

// googletest builds a new fixture for each test, so each starts with a new archive. Tests that
// name literal ids or cursors, such as "3" or "1.0", depend on that and on the exact edits made
// before.
class MemoryArchiveTest : public model::StateDbTest {
 protected:
  // The mirror as paths, kinds and sizes, to hold against the archive.
  UserTree mirror() {
    const model::RemoteMap rows = value(model::remote_load(db_));
    UserTree out;
    for (const auto& [id, row] : rows) {
      // A row stores no path of its own, so the path is worked out from the loaded rows and the
      // archive's current root id. A row that cannot be traced to that root fails the test but is
      // skipped, so the remaining rows are still compared.
      auto path = selective::remote_path(rows, id, archive.root_id());
      if (!path) {
        ADD_FAILURE() << "nodo staccato dalla radice: " << id.text();
        continue;
      }
      out[path->as_string()] = row.kind == NodeKind::kFile
                                   ? TreeItem{.kind = ItemKind::kFile, .size = row.size}
                                   : TreeItem{.kind = ItemKind::kFolder};
    }
    return out;
  }
  // The archive's tree without contents, as the mirror knows it.
  UserTree archive_shape() {
    // The mirror built above carries no file contents, so leaving them here would make every
    // non-empty file differ. The sizes stay, which is how an overwrite with a different length
    // shows up in the comparison.
    UserTree out = archive.tree();
    for (auto& [path, item] : out) item.content.clear();
    return out;
  }
  // Runs the client's own refresh against the archive. On error it records a failure and returns a
  // default outcome instead of reading a missing value, so the calling test goes on to its next
  // checks.
  remote::RefreshOutcome refresh() {
    auto outcome = remote::refresh(db_, archive);
    if (!outcome) {
      ADD_FAILURE() << "refresh fallito";
      return {};
    }
    return *outcome;
  }

  MemoryArchive archive;
};

// The first refresh has no stored cursor and must list the whole tree; the later ones must follow
// the feed. Five entries (docs, a.txt, sub, b.txt, c.txt) at two per page need three listing
// calls, hence the check for more than two.
TEST_F(MemoryArchiveTest, TheFeedKeepsTheMirrorInStepWithEveryKindOfEdit) {
  archive.set_page_size(2);  // the first listing takes several pages
  archive.put_file("docs/a.txt", "uno");
  archive.put_file("docs/sub/b.txt", "due");
  archive.put_file("c.txt", "tre");
  EXPECT_TRUE(refresh().full);
  EXPECT_GT(archive.calls_of<call::ListTree>().size(), 2u);
  EXPECT_TRUE(same_trees(mirror(), archive_shape()));

  // The order matters, since later edits use what earlier ones made: "move folder" needs the
  // folder `nuova` from "create", and "trash file" needs `nuova/sub/b.txt` from "move folder". By
  // the time `docs` is trashed it holds only the renamed `a2.txt`.
  const std::vector<std::pair<std::string, std::function<void()>>> edits = {
      {"create", [&] { archive.put_file("nuova/d.txt", "quattro"); }},
      {"overwrite", [&] { archive.put_file("c.txt", "tre, più lungo"); }},
      {"rename", [&] { archive.move("docs/a.txt", "docs/a2.txt"); }},
      {"move folder", [&] { archive.move("docs/sub", "nuova/sub"); }},
      {"trash folder", [&] { archive.trash("docs"); }},
      {"trash file", [&] { archive.trash("nuova/sub/b.txt"); }},
  };
  for (const auto& [name, edit] : edits) {
    edit();
    const remote::RefreshOutcome outcome = refresh();
    // Without this check a refresh that listed the whole tree again would also leave equal trees,
    // and the feed would go untested.
    EXPECT_FALSE(outcome.full) << name;
    EXPECT_GT(outcome.changes, 0u) << name;
    EXPECT_TRUE(same_trees(mirror(), archive_shape())) << name;
  }
  // Nothing new: the feed is empty from the stored cursor.
  EXPECT_EQ(refresh(), (remote::RefreshOutcome{.changes = 0, .full = false}));
}

TEST_F(MemoryArchiveTest, ExpiredCursorsMakeTheClientListTheTreeAgain) {
  archive.put_file("a.txt", "uno");
  refresh();
  // This is the cursor the client saved, read before it expires. The next refresh starts from the
  // same stored value, so the direct call below and the refresh meet the same condition.
  const protocol::Cursor old(value(db_.meta_get(db::kMetaCursor)).value_or(""));

  archive.expire_cursors();
  archive.put_file("b.txt", "due");
  EXPECT_EQ(code_of(archive.changes(old, 10, 0)), ErrorCode::kCursorExpired);
  // A cursor the archive cannot read is a different refusal from an expired one. Only the expired
  // kind is shown here to lead the client to a full listing.
  EXPECT_EQ(code_of(archive.changes(protocol::Cursor("garbage"), 10, 0)),
            ErrorCode::kInvalidRequest);

  EXPECT_TRUE(refresh().full);
  EXPECT_TRUE(same_trees(mirror(), archive_shape()));
  // The snapshot cursor of the new listing is current again.
  archive.put_file("c.txt", "tre");
  EXPECT_FALSE(refresh().full);
  EXPECT_TRUE(same_trees(mirror(), archive_shape()));
}

TEST_F(MemoryArchiveTest, ChangeFeedPagesFollowTheLimit) {
  // Five new files make five changes, so "1.0" stands before the first and "1.4" before the last.
  // A limit of 2 from "1.0" leaves three, a limit of 0 from there still yields one, and a limit of
  // 500 from "1.4" finds the single change left and ends at the latest cursor.
  for (int i = 0; i < 5; ++i) archive.put_file("f" + std::to_string(i), "x");
  auto page = archive.changes(protocol::Cursor("1.0"), 2, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->changes.size(), 2u);
  EXPECT_TRUE(page->has_more);
  auto rest = archive.changes(page->cursor, 0, 0);  // 0 counts as 1
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->changes.size(), 1u);
  auto last = archive.changes(protocol::Cursor("1.4"), 500, 0);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->changes.size(), 1u);
  EXPECT_FALSE(last->has_more);
  EXPECT_EQ(last->cursor, *archive.latest_cursor());
}

// One change sent twice under one key: the second answer is the first one's
// and the archive changes once.
struct KeyedCase {
  std::string name;
  // `f` is the file "f.txt" as it was before the first attempt.
  std::function<std::optional<std::string>(MemoryArchive&, const Entry& f, std::string_view key)>
      send;
};

TEST_F(MemoryArchiveTest, AKeyMetAgainGivesTheFirstAnswerAndNoSecondEffect) {
  // Each `send` boils its answer down to a text, or nullopt on failure, so that answers of
  // different types can be compared in one loop. Where the text holds an id or a revision, a
  // second effect that made a new one would show as a different text.
  const std::vector<KeyedCase> cases = {
      {"create_folder",
       [](MemoryArchive& a, const Entry&, std::string_view key) -> std::optional<std::string> {
         auto e = a.create_folder({.parent = protocol::root_sentinel(), .name = "nuova"}, key);
         return e ? std::optional(e->id.text() + e->revision.text()) : std::nullopt;
       }},
      {"move_node",
       [](MemoryArchive& a, const Entry& f, std::string_view key) -> std::optional<std::string> {
         // The retry sends `f.revision` again, though the first move has already gone through. It
         // can succeed only because the key is recognised before the request is judged as a new
         // change.
         auto e = a.move_node({f.id, f.revision, NodeId(a.root_id()), "g.txt"}, key);
         return e ? std::optional(e->revision.text()) : std::nullopt;
       }},
      {"trash_node",
       [](MemoryArchive& a, const Entry& f, std::string_view key) -> std::optional<std::string> {
         auto done = a.trash_node({.node = f.id, .if_match = f.revision}, key);
         return done ? std::optional<std::string>("ok") : std::nullopt;
       }},
      {"upload_direct",
       [](MemoryArchive& a, const Entry&, std::string_view key) -> std::optional<std::string> {
         const CommitTarget target{CommitTarget::NewFile{a.root_id(), "h.txt"}};
         auto e = a.upload_direct({target, "h.txt", 4, hash_of("ciao")}, bytes_of("ciao"), key);
         return e ? std::optional(e->id.text()) : std::nullopt;
       }},
      {"restore_trash",
       [](MemoryArchive& a, const Entry&, std::string_view key) -> std::optional<std::string> {
         // "2" is the id of `cestinato.txt`, the first entry created in each new archive. The loop
         // below asserts this, so a change in how ids are handed out stops there rather than in
         // the restore.
         const std::vector<NodeId> nodes{NodeId("2")};
         auto results = a.restore_trash(nodes, key);
         return results ? std::optional(results->at(0).entry->revision.text()) : std::nullopt;
       }},
  };
  for (const KeyedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate archive for each case, not the fixture's, keeps the ids the same from case to
    // case and lets the key "k1" be used again with no memory of an earlier operation.
    MemoryArchive a;
    const Entry trashed = a.put_file("cestinato.txt", "via");
    ASSERT_EQ(trashed.id, NodeId("2"));
    a.trash("cestinato.txt");
    const Entry f = a.put_file("f.txt", "effe");
    const protocol::Cursor before = *a.latest_cursor();

    const auto first = c.send(a, f, "k1");
    ASSERT_TRUE(first);
    const UserTree after_first = a.tree();
    const protocol::Cursor after = *a.latest_cursor();
    // Shows that the first send entered the feed. If it had done nothing, the equal tree and
    // cursor after the second send would prove nothing.
    EXPECT_NE(after, before);
    EXPECT_EQ(c.send(a, f, "k1"), first);
    EXPECT_EQ(a.tree(), after_first);
    EXPECT_EQ(*a.latest_cursor(), after);
  }
}

// The folder exists although the caller saw a network error, which is the case idempotency keys
// are for. The same key gets the entry already made, while "k2" counts as a new request and meets
// the name that is now taken.
TEST_F(MemoryArchiveTest, ALostAnswerTakesEffectAndTheRetryUnderItsKeyFindsIt) {
  archive.lose_answers<call::CreateFolder>();
  const protocol::CreateFolderRequest request{.parent = archive.root_id(), .name = "nuova"};
  auto lost = archive.create_folder(request, "k1");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), ClientError::network("risposta persa"));
  ASSERT_TRUE(archive.find("nuova"));

  auto retried = archive.create_folder(request, "k1");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->id, archive.find("nuova")->id);
  // The same change under a new key is a second change, refused.
  auto other = archive.create_folder(request, "k2");
  EXPECT_EQ(code_of(other), ErrorCode::kNameConflict);
  // The conflict carries the entry that holds the name, so a client can identify it without
  // another call. The assertion comes first because the next line reads the optional.
  ASSERT_TRUE(other.error().api_error()->current);
  EXPECT_EQ(other.error().api_error()->current->id, retried->id);
}

TEST_F(MemoryArchiveTest, PushedAnswersTakeTheArchivesPlaceAndChangeNothing) {
  const Entry f = archive.put_file("f.txt", "effe");
  archive.answers().move_node.push(ClientError::network("giù"));
  const protocol::MoveRequest request{f.id, f.revision, archive.root_id(), "g.txt"};
  // The pushed error stands in for the archive's own answer, so the move does not happen and "k1"
  // is not used up. The next call with the same key and request therefore moves the file, and both
  // calls are in the log.
  EXPECT_EQ(archive.move_node(request, "k1").error(), ClientError::network("giù"));
  EXPECT_TRUE(archive.find("f.txt"));
  EXPECT_TRUE(archive.move_node(request, "k1"));
  EXPECT_TRUE(archive.find("g.txt"));
  EXPECT_EQ(archive.calls_of<call::MoveNode>().size(), 2u);

  // By argument: only the node asked for is refused.
  const Entry a = archive.put_file("a.txt", "a");
  const Entry b = archive.put_file("b.txt", "b");
  // The function sees the recorded call and decides for each one: a result replaces the archive's
  // answer, while nullopt lets the archive answer for itself. That is why `b` downloads normally
  // while `a` is refused.
  archive.answers().download.answer_with(
      [&](const call::Download& c)
          -> std::optional<protocol::SyncApi::Result<protocol::DownloadChunk>> {
        if (c.request.node != a.id) return std::nullopt;
        return std::unexpected(ClientError::api({.code = ErrorCode::kMaintenance}));
      });
  EXPECT_EQ(code_of(archive.download({.node = a.id, .if_match = a.revision})),
            ErrorCode::kMaintenance);
  auto chunk = archive.download({.node = b.id, .if_match = b.revision});
  ASSERT_TRUE(chunk);
  EXPECT_THAT(chunk->data, ElementsAre('b'));
}

TEST_F(MemoryArchiveTest, RefusalsFollowTheContract) {
  // `make_folder` returns the last folder of the path, so `folder` is `sotto` and `parent` is the
  // `cartella` around it. The subtree case moves `cartella` into `sotto`, and `preso.txt` serves
  // both as the taken name and as content that keeps `cartella` from being empty.
  const Entry folder = archive.make_folder("cartella/sotto");
  const Entry parent = *archive.find("cartella");
  const Entry file = archive.put_file("f.txt", "effe");
  archive.put_file("cartella/preso.txt", "x");
  const NodeId root = archive.root_id();

  struct Case {
    std::string name;
    std::function<std::optional<ErrorCode>()> send;
    ErrorCode expected;
  };
  // The lambdas hold references to the entries above and run only in the loop below, while those
  // locals still exist. The refusals must leave the tree as it was, which also keeps the ids and
  // revisions valid from one row to the next.
  const std::vector<Case> cases = {
      {"stale revision",
       [&] {
         return code_of(archive.move_node({file.id, Revision("v0"), root, "g"}, ""));
       },
       ErrorCode::kConflict},
      {"into its own subtree",
       [&] {
         return code_of(archive.move_node({parent.id, parent.revision, folder.id, "x"}, ""));
       },
       ErrorCode::kInvalidRequest},
      {"name taken",
       [&] {
         return code_of(archive.move_node({file.id, file.revision, parent.id, "preso.txt"}, ""));
       },
       ErrorCode::kNameConflict},
      {"no such parent",
       [&] {
         return code_of(archive.create_folder({NodeId("999"), "x"}, ""));
       },
       ErrorCode::kParentNotFound},
      {"file as parent",
       [&] {
         return code_of(archive.create_folder({file.id, "x"}, ""));
       },
       ErrorCode::kParentNotFound},
      {"bad name",
       [&] {
         return code_of(archive.create_folder({root, "a/b"}, ""));
       },
       ErrorCode::kInvalidName},
      {"folder not empty, not recursive",
       [&] {
         return code_of(archive.trash_node({parent.id, parent.revision}, ""));
       },
       ErrorCode::kFolderNotEmpty},
      {"trash a missing node",
       [&] {
         return code_of(archive.trash_node({NodeId("999"), Revision("v1")}, ""));
       },
       ErrorCode::kNotFound},
      {"download at an old revision",
       [&] {
         return code_of(archive.download({file.id, Revision("v0")}));
       },
       ErrorCode::kConflict},
      {"download a folder",
       [&] {
         return code_of(archive.download({folder.id, folder.revision}));
       },
       ErrorCode::kNotFound},
      {"overwrite at an old revision",
       [&] {
         return code_of(
             archive.upload_direct({CommitTarget{CommitTarget::Overwrite{file.id, Revision("v0")}},
                                    "f.txt", 1, hash_of("z")},
                                   bytes_of("z"), ""));
       },
       ErrorCode::kConflict},
      {"direct upload whose bytes are not the stated ones",
       [&] {
         return code_of(archive.upload_direct(
             {CommitTarget{CommitTarget::NewFile{root, "n.txt"}}, "n.txt", 1, hash_of("z")},
             bytes_of("y"), ""));
       },
       ErrorCode::kHashMismatch},
  };
  const UserTree before = archive.tree();
  for (const Case& c : cases) EXPECT_EQ(c.send(), c.expected) << c.name;
  // Compared once after the whole loop, with contents included, so a refused request that still
  // changed something is caught even if its error code was right.
  EXPECT_EQ(archive.tree(), before);
}

// A chunk must start exactly at the offset held. After four of ten bytes, a chunk at 2 is refused
// and the error names 4 as the place to go on from; eleven more bytes from 4 would reach 15, past
// the declared size, and are refused too. Neither refusal moves the offset, so the last six bytes
// then bring it to 10.
TEST_F(MemoryArchiveTest, UploadSessionsHoldTheirOffset) {
  const std::string content = "0123456789";
  auto session = archive.upload_create(
      {.target = CommitTarget{CommitTarget::NewFile{archive.root_id(), "s.bin"}},
       .name = "s.bin",
       .size = content.size(),
       .sha256 = hash_of(content)},
      "k-c");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->offset, 0u);
  const protocol::UploadId id = session->upload_id;

  EXPECT_EQ(archive.upload_chunk(id, 0, bytes_of(content.substr(0, 4))), 4u);
  auto mismatch = archive.upload_chunk(id, 2, bytes_of("xx"));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(code_of(mismatch), ErrorCode::kOffsetMismatch);
  EXPECT_EQ(mismatch.error().api_error()->current_offset, 4u);
  EXPECT_EQ(archive.upload_offset(id), 4u);
  // Opening again under the same key resumes the same session.
  auto again = archive.upload_create(
      {.target = CommitTarget{CommitTarget::NewFile{archive.root_id(), "s.bin"}},
       .size = content.size(),
       .sha256 = hash_of(content)},
      "k-c");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->upload_id, id);
  EXPECT_EQ(again->offset, 4u);

  const protocol::CommitRequest commit{
      id, CommitTarget{CommitTarget::NewFile{archive.root_id(), "s.bin"}}};
  // Only four of the ten bytes are there, so the commit is refused. The later commit under the
  // same key "k-m" succeeds, which shows that this refusal is not kept as the answer for the key.
  EXPECT_EQ(code_of(archive.commit_upload(commit, "k-m")), ErrorCode::kUploadIncomplete);
  EXPECT_EQ(code_of(archive.upload_chunk(id, 4, bytes_of("45678901234"))),
            ErrorCode::kInvalidRequest);
  EXPECT_EQ(archive.upload_chunk(id, 4, bytes_of(content.substr(4))), 10u);
  auto committed = archive.commit_upload(commit, "k-m");
  ASSERT_TRUE(committed);
  EXPECT_EQ(archive.content("s.bin"), content);
  EXPECT_EQ(archive.commit_upload(commit, "k-m"), committed);
  // The session is gone once committed, so the repeated commit just above got its entry from the
  // key and not from the session.
  EXPECT_EQ(code_of(archive.upload_offset(id)), ErrorCode::kUploadNotFound);
}

// Large enough that the archive hashes chunks beside the upload and keeps
// the content in a file of its own.
TEST_F(MemoryArchiveTest, ALargeSessionChecksTheHashOfEveryChunkSent) {
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr std::size_t kChunk = 4 * kMiB;
  // The size is 65 MiB and 3 bytes, so 4 MiB chunks give sixteen full ones and a last one of 1 MiB
  // and 3 bytes. The byte pattern repeats every 251 positions, which does not divide the chunk
  // size, so chunks put in the wrong order would change the content.
  std::string content(65 * kMiB + 3, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  // Sends any bytes but always declares the hash of `content`, which is how the altered copy comes
  // to be refused at commit. If no session opens, the failure is recorded and an empty request is
  // returned for the caller to commit.
  const auto send_all = [&](std::string_view name, std::string_view bytes) {
    auto session = archive.upload_create(
        {.target = CommitTarget{CommitTarget::NewFile{archive.root_id(), std::string(name)}},
         .name = std::string(name),
         .size = bytes.size(),
         .sha256 = hash_of(content)},
        "");
    EXPECT_TRUE(session);
    if (!session) return protocol::CommitRequest{};
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      // Each answer must be the offset reached so far. The last chunk is short, so the expected
      // value is capped at the total size, just as `substr` cuts the bytes.
      EXPECT_EQ(archive.upload_chunk(session->upload_id, at, bytes_of(bytes.substr(at, kChunk))),
                std::min(at + kChunk, bytes.size()));
    }
    return protocol::CommitRequest{session->upload_id, CommitTarget{CommitTarget::NewFile{
                                                           archive.root_id(), std::string(name)}}};
  };

  std::string altered = content;
  // One bit changes at 64 MiB + 3, three bytes into the last chunk. All the chunks before it are
  // right, so the mismatch can be found only if the hash covers the upload to its end.
  altered[altered.size() - kMiB] ^= 1;
  const protocol::CommitRequest refused = send_all("altro.bin", altered);
  EXPECT_EQ(code_of(archive.commit_upload(refused, "")), ErrorCode::kHashMismatch);
  // The second refusal gives the same code rather than an unknown upload, so a failed hash check
  // does not remove the session.
  EXPECT_EQ(code_of(archive.commit_upload(refused, "")), ErrorCode::kHashMismatch);
  EXPECT_FALSE(archive.find("altro.bin"));

  ASSERT_TRUE(archive.commit_upload(send_all("grande.bin", content), ""));
  EXPECT_TRUE(archive.content("grande.bin") == content);

  const auto stored = archive.find("grande.bin");
  ASSERT_TRUE(stored);
  // `end` is exclusive, so {0, 1} is a single byte. The second range runs from 5 bytes before 1
  // MiB to 7 past 3 MiB, which is 2 MiB + 12 bytes. An end past the file is cut to its size,
  // leaving 2 bytes in the third, and an end of 0 means the whole file here.
  const struct {
    std::uint64_t start, end;
    std::size_t from, length;
  } ranges[] = {
      {0, 1, 0, 1},
      {kMiB - 5, 3 * kMiB + 7, kMiB - 5, 2 * kMiB + 12},
      {content.size() - 2, content.size() + 10, content.size() - 2, 2},
      {0, 0, 0, content.size()},
  };
  for (const auto& range : ranges) {
    auto chunk = archive.download(
        {.node = stored->id, .if_match = stored->revision, .start = range.start, .end = range.end});
    ASSERT_TRUE(chunk) << range.start;
    EXPECT_EQ(chunk->total, content.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, and these
    // can be 65 MiB long.
    EXPECT_TRUE(std::string(chunk->data.begin(), chunk->data.end()) ==
                content.substr(range.from, range.length))
        << range.start << "-" << range.end;
  }
}

TEST_F(MemoryArchiveTest, TrashListsAndRestores) {
  archive.put_file("docs/a.txt", "uno");
  archive.put_file("docs/sub/b.txt", "duedue");
  archive.put_file("c.txt", "tre");
  refresh();
  const Entry docs = *archive.find("docs");
  const Entry c = *archive.find("c.txt");

  // The last field allows a folder that is not empty to be trashed; without it the request is
  // refused with kFolderNotEmpty, as the refusals test shows.
  ASSERT_TRUE(archive.trash_node({docs.id, docs.revision, std::nullopt, true}, "t1"));
  ASSERT_TRUE(archive.trash_node({c.id, c.revision}, "t2"));
  EXPECT_THAT(archive.tree(), IsEmpty());
  EXPECT_EQ(archive.trashed_by_client(), (std::vector<std::string>{"uno", "duedue", "tre"}));
  refresh();
  EXPECT_THAT(mirror(), IsEmpty());
  EXPECT_EQ(archive.account()->quota.used, 0u);
  // The trash counts 3 bytes of "uno", 6 of "duedue" and 3 of "tre", 12 in all, and they no longer
  // count as used.
  EXPECT_EQ(archive.account()->quota.trash, 12u);

  auto first = archive.list_trash(1, std::nullopt);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->items.size(), 1u);
  EXPECT_EQ(first->items[0].id, docs.id);
  EXPECT_EQ(first->items[0].original_path, "/docs");
  EXPECT_EQ(first->items[0].size, 9u);
  // Counts what lies below the folder: a.txt, sub and b.txt. The restore further down reports 4
  // because it counts `docs` itself as well.
  EXPECT_EQ(first->items[0].item_count, 3u);
  EXPECT_EQ(first->items[0].deleted_from, protocol::DeletedFrom::kThisDevice);
  EXPECT_TRUE(first->has_more);
  auto second = archive.list_trash(1, first->next_cursor);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->items.size(), 1u);
  EXPECT_EQ(second->items[0].id, c.id);
  EXPECT_FALSE(second->has_more);

  archive.put_file("c.txt", "occupato");
  // One request mixes four outcomes, each reported in its own place: `docs` returns, `c.txt` finds
  // its name taken by the new file, 999 does not exist, and the second `docs` is no longer in the
  // trash because the first has just been restored. One item's failure does not undo another's
  // restore.
  const std::vector<NodeId> asked{docs.id, c.id, NodeId("999"), docs.id};
  auto results = archive.restore_trash(asked, "r1");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ((*results)[0].status, protocol::RestoreStatus::kRestored);
  EXPECT_EQ((*results)[0].restored_items, 4u);
  EXPECT_FALSE((*results)[0].relocated);
  EXPECT_EQ((*results)[1].error, protocol::RestoreError::kNameConflict);
  EXPECT_EQ((*results)[2].error, protocol::RestoreError::kNotFound);
  EXPECT_EQ((*results)[3].error, protocol::RestoreError::kNotInTrash);

  // The whole subtree comes back through the feed.
  refresh();
  EXPECT_TRUE(same_trees(mirror(), archive_shape()));
  EXPECT_EQ(archive.content("docs/sub/b.txt"), "duedue");
  // Another device's deletions are not the client's.
  archive.trash("c.txt");
  EXPECT_EQ(archive.trashed_by_client().size(), 3u);
}

// The file is trashed before its folder, so it is a trash item of its own and not part of `docs`.
// Ids follow creation order, `docs` being 2 and `a.txt` 3, so the request names only the file and
// its old parent stays in the trash.
TEST_F(MemoryArchiveTest, AnItemWhoseFolderIsGoneComesBackAtTheRoot) {
  archive.put_file("docs/a.txt", "uno");
  archive.trash("docs/a.txt");
  archive.trash("docs");
  const std::vector<NodeId> asked{NodeId("3")};
  auto results = archive.restore_trash(asked, "");
  ASSERT_TRUE(results);
  EXPECT_TRUE(results->at(0).relocated);
  EXPECT_EQ(archive.content("a.txt"), "uno");
  EXPECT_EQ(archive.find("a.txt")->parent_id, archive.root_id());
}

// Only current versions count as used: `a` was overwritten down to 1 byte and `b` has 3, which
// gives 4. The 5 bytes first written to `a` are not included.
TEST_F(MemoryArchiveTest, AccountReportsTheQuota) {
  archive.put_file("a", "12345");
  archive.put_file("b", "123");
  archive.put_file("a", "1");
  archive.set_quota_total(100);
  auto account = archive.account();
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->sync_enabled);
  EXPECT_EQ(account->root_id, archive.root_id().text());
  EXPECT_EQ(account->quota.used, 4u);
  EXPECT_EQ(account->quota.total, 100u);
  archive.set_sync_enabled(false);
  EXPECT_FALSE(archive.account()->sync_enabled);
}

// ---- The transfer steps against the archive ----

class ArchiveTransferTest : public MemoryArchiveTest {
 protected:
  // Writes a real file and builds the job from what the file system then reports, so id, size and
  // time match the file on disk. It aborts if the file cannot be read back, since googletest's
  // ASSERT macros cannot be used in a function that returns a value.
  transfer::UploadJob job_for(std::string_view path, std::string_view content, bool direct) {
    dir.write(path, content);
    auto found = fs.metadata(platform::RelPath::parse(path));
    if (!found || !*found) std::abort();
    const platform::FsMeta& meta = **found;
    return transfer::UploadJob{
        .target = CommitTarget{CommitTarget::NewFile{archive.root_id(), std::string(path)}},
        .key = "op-1",
        .local_path = std::string(path),
        .sha256 = hash_of(content),
        .size = content.size(),
        .stat = {.file_id = meta.file_id, .size = meta.size, .mtime_ns = meta.mtime_ns},
        .direct = direct,
    };
  }
  // Accepts every progress report and stores nothing, so what a second run knows about the first
  // comes from the job object it is given again.
  static transfer::Progress no_progress() {
    return [](const transfer::UpState&) -> std::expected<void, db::DbError> { return {}; };
  }

  // `dir` must be declared before `fs`: members are initialised in order, and `fs` opens the
  // folder that `dir` creates. Destruction runs the other way round, so `fs` goes first.
  platform::testing::TempDir dir;
  platform::StdFs fs = *platform::StdFs::open(dir.path());
};

TEST_F(ArchiveTransferTest, ResumableUploadsLandInChunksAndResumeAfterALostCommit) {
  const std::string content = "contenuto di dieci byte e qualcosa";
  transfer::UploadJob job = job_for("s.txt", content, /*direct=*/false);
  archive.lose_answers<call::CommitUpload>();

  transfer::UpNet first = transfer::upload_network(archive, fs, 4, job, no_progress());
  ASSERT_TRUE(first.get_if<transfer::UpNet::Final>());
  EXPECT_TRUE(job.state.committing);
  // Rounds up: 34 bytes in chunks of 4 make eight full chunks and one of 2, so nine calls.
  EXPECT_EQ(archive.calls_of<call::UploadChunk>().size(), (content.size() + 3) / 4);
  EXPECT_EQ(archive.content("s.txt"), content);  // the commit took effect

  // The same job is passed again, with `committing` still set by the first run. The file is
  // already in the archive, so the run must end with that entry, and the tree must hold one file,
  // not two.
  transfer::UpNet second = transfer::upload_network(archive, fs, 4, job, no_progress());
  const auto* done = second.get_if<transfer::UpNet::Done>();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->entry.id, archive.find("s.txt")->id);
  EXPECT_EQ(archive.tree().size(), 1u);
}

TEST_F(ArchiveTransferTest, AnUploadResumesAtTheOffsetTheArchiveHolds) {
  const std::string content = "abcdefghij";
  transfer::UploadJob job = job_for("r.txt", content, /*direct=*/false);
  // The counter lives in the mutable lambda and goes up with every chunk call. Only the third is
  // answered with an error, and as a scripted answer stores nothing, the archive still holds 6
  // bytes when asked for its offset.
  archive.answers().upload_chunk.answer_with(
      [calls = 0](const call::UploadChunk&) mutable
      -> std::optional<protocol::SyncApi::Result<std::uint64_t>> {
        // The third chunk never arrives; the ones before go through.
        if (++calls == 3) return std::unexpected(ClientError::network("giù"));
        return std::nullopt;
      });
  // Fails once, asks the offset, then goes on from it.
  transfer::UpNet net = transfer::upload_network(archive, fs, 3, job, no_progress());
  ASSERT_TRUE(net.get_if<transfer::UpNet::Done>());
  EXPECT_EQ(archive.content("r.txt"), content);
  const auto chunks = archive.calls_of<call::UploadChunk>();
  std::vector<std::uint64_t> offsets;
  for (const auto& c : chunks) offsets.push_back(c.offset);
  // With 10 bytes in chunks of 3, the offset 6 appears twice: once for the chunk that was lost and
  // once for its retry. The final chunk at 9 carries a single byte.
  EXPECT_THAT(offsets, ElementsAre(0u, 3u, 6u, 6u, 9u));
  EXPECT_EQ(archive.calls_of<call::UploadOffset>().size(), 1u);
}

TEST_F(ArchiveTransferTest, DirectUploadsAndDownloadsRoundTrip) {
  transfer::UploadJob job = job_for("d.txt", "diretto", /*direct=*/true);
  ASSERT_TRUE(
      transfer::upload_network(archive, fs, 4, job, no_progress()).get_if<transfer::UpNet::Done>());
  EXPECT_THAT(archive.calls_of<call::UploadCreate>(), IsEmpty());
  EXPECT_EQ(archive.calls_of<call::UploadDirect>().at(0).idempotency_key, "op-1-d");

  const Entry remote = archive.put_file("x/remoto.txt", "dal server, in più pezzi");
  dir.mkdir(".~sync-staging");
  // The download job takes its row from the mirror, so the new file must be refreshed into the
  // database first; otherwise `rows.at` would throw.
  refresh();
  const model::RemoteMap rows = value(model::remote_load(db_));
  const transfer::DownloadJob download{
      .node = remote.id,
      .remote = rows.at(remote.id),
      .sha256 = remote.sha256->text(),
      .staging = platform::RelPath::parse(".~sync-staging/dl"),
  };
  ASSERT_TRUE(transfer::download_network(archive, fs, 5, download).get_if<transfer::DlNet::Done>());
  EXPECT_EQ(dir.read(".~sync-staging/dl"), "dal server, in più pezzi");

  // Changed on the server meanwhile: the old revision is refused.
  archive.put_file("x/remoto.txt", "nuovo");
  // Empties the file left by the finished download, so this run starts with none of the old bytes.
  // The job still carries the row loaded before the overwrite, and that older revision is what the
  // archive refuses.
  dir.write(".~sync-staging/dl", "");
  const transfer::DlNet stale = transfer::download_network(archive, fs, 5, download);
  const auto* client = stale.get_if<transfer::DlNet::Client>();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(code_of(client->error), ErrorCode::kConflict);
}

TEST_F(MemoryArchiveTest, ConcurrentClientsAndADeviceLeaveOneConsistentTree) {
  constexpr int kThreads = 6;
  constexpr int kFilesEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. It goes into
    // each name and key, so no two uploads compete for a name or are taken for a repeat of one
    // another.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFilesEach; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        const CommitTarget target{CommitTarget::NewFile{archive.root_id(), name}};
        auto e = archive.upload_direct({target, name, name.size(), hash_of(name)}, bytes_of(name),
                                       "k" + name);
        EXPECT_TRUE(e) << name;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kFilesEach; ++i) archive.put_file("dev/" + std::to_string(i), "d");
  });
  // Every thread must have ended before the tree is counted. The total is 6 × 20 uploads, 20
  // device files and the `dev` folder they share: 141 entries.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(archive.tree().size(),
            static_cast<std::size_t>(kThreads * kFilesEach + kFilesEach + 1));
  // Equal trees here mean that the listing and its entries stayed consistent under concurrent
  // writes, beyond the bare count being right.
  refresh();
  EXPECT_TRUE(same_trees(mirror(), archive_shape()));
}

}  // namespace
}  // namespace corvessa::engine::testing
