/*
 * Checks the stored text of operations and the behaviour of both journals on a real database file.
 * The OpKindText tests work on text alone: values must read back equal, the written form is fixed
 * character by character, and tolerated and refused inputs are listed in tables. The JournalTest
 * cases go through inserts, updates, deletes and loads, some of them closing the database in
 * between. The builders trash, upload and every_kind_of_op supply the operations for both groups,
 * so their fixed values also appear inside the expected texts.
 */
#include "engine/journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/db/test_dir.h"
#include "engine/db/test_result.h"

namespace corvessa::engine::db {
namespace {

using protocol::CommitTarget;
using protocol::ContentHash;
using protocol::NodeId;
using protocol::Revision;
using protocol::UploadId;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// GoogleTest builds a new fixture for each test, so no test sees another's rows. Within one test,
// open() can be called again for the same file, which is how data is shown to outlive a
// connection.
class JournalTest : public ::testing::Test {
 protected:
  Db open() { return value(Db::open(dir_ / "stato.db")); }

  // As a fixture member it outlives the Db objects, which are locals of the test bodies.
  TestDir dir_;
};

// The revision is fixed at "r1", so two results differ only in node and operation. The stored
// texts below spell that revision out.
OpKind trash(std::string node, std::optional<std::string> operation = std::nullopt) {
  return OpKind{OpKind::Trash{
      .node = NodeId(std::move(node)), .if_match = Revision("r1"), .operation = operation}};
}

// The path, size, hash and timestamp are repeated literally in StoredForms and
// ReadsTheLenientForms, so a change here has to be made there too. The timestamp, about 1.7e18,
// lies above 2^53 (about 9.0e15); carried through a double it would lose its last digits.
OpKind upload(std::optional<UploadId> upload_id, bool committing, bool direct = false) {
  return OpKind{OpKind::Upload{
      .local_path = "docs/report.pdf",
      .target = CommitTarget{CommitTarget::NewFile{.parent_id = NodeId("7"), .name = "report.pdf"}},
      .size = 1234,
      .sha256 = ContentHash(std::string(64, 'a')),
      .stat = StatSnap{.file_id = 99, .size = 1234, .mtime_ns = 1'700'000'000'123'456'789},
      .upload_id = std::move(upload_id),
      .committing = committing,
      .direct = direct,
  }};
}

// Each variant appears at least once, and the extra entries aim at edges: empty texts, quotes, a
// backslash, a line break, a non-ASCII letter, and the largest and smallest integers. The hash
// "not checked" shows that text of another shape passes through unaltered. The last two entries
// differ only in an absent against an empty operation, which must not merge into one.
std::vector<OpKind> every_kind_of_op() {
  // 18446744073709551615 does not fit a signed 64-bit integer, so it would expose a detour through
  // one.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return {
      OpKind{OpKind::CreateFolder{.local_path = "a/b", .parent = NodeId("12"), .name = "b"}},
      OpKind{OpKind::CreateFolder{
          .local_path = "già/\"quoted\"\\", .parent = NodeId("0"), .name = "x", .dir_file_id = 42}},
      OpKind{OpKind::CreateFolder{
          .local_path = "", .parent = NodeId(""), .name = "", .dir_file_id = kMax}},
      upload(std::nullopt, false),
      upload(std::nullopt, false, true),
      upload(UploadId("up-1"), false),
      upload(UploadId("up-1"), true),
      OpKind{OpKind::Upload{
          .local_path = "old.txt",
          .target = CommitTarget{CommitTarget::Overwrite{.node_id = NodeId("n5"),
                                                         .if_match = Revision("rev-9")}},
          .size = kMax,
          .sha256 = ContentHash("not checked"),
          .stat =
              StatSnap{
                  .file_id = kMax, .size = 0, .mtime_ns = std::numeric_limits<std::int64_t>::min()},
          .upload_id = UploadId("u"),
          .committing = false,
          .direct = true,
      }},
      OpKind{OpKind::Upload{.local_path = "before-1970",
                            .target = CommitTarget{CommitTarget::NewFile{}},
                            .stat = StatSnap{.mtime_ns = -1}}},
      OpKind{OpKind::Move{.node = NodeId("3"),
                          .if_match = Revision("r"),
                          .new_parent = NodeId("4"),
                          .new_name = "nuovo nome\n",
                          .local_name = "nuovo nome"}},
      trash("5"),
      trash("5", "op-77"),
      trash("5", ""),
  };
}

// Proves that writing and reading agree with each other, not that the text has a particular form:
// a member renamed on both sides would still pass here. StoredForms covers that.
TEST(OpKindText, EveryValueReadsBackEqual) {
  for (const OpKind& op : every_kind_of_op()) {
    auto text = op.to_text();
    ASSERT_TRUE(text) << debug_text(op);
    // Equality is checked on the decoded value, so the failure output carries the text to show
    // where the two sides parted.
    auto back = OpKind::from_text(*text);
    ASSERT_TRUE(back) << *text << ": " << back.error().message;
    EXPECT_EQ(*back, op) << *text;
  }
}

// Fixes the written text exactly, including member order and the choice between null and leaving a
// member out. Rows already in a database carry these texts; after a rename of a required member,
// for instance, they would fail with a missing field.
TEST(OpKindText, StoredForms) {
  struct Row {
    OpKind op;
    const char* text;
  };
  const Row rows[] = {
      {OpKind{OpKind::CreateFolder{.local_path = "a/b", .parent = NodeId("12"), .name = "b"}},
       R"({"CreateFolder":{"local_path":"a/b","parent":"12","name":"b","dir_file_id":null}})"},
      {OpKind{OpKind::CreateFolder{
           .local_path = "a", .parent = NodeId("1"), .name = "a", .dir_file_id = 42}},
       R"({"CreateFolder":{"local_path":"a","parent":"1","name":"a","dir_file_id":42}})"},
      {upload(std::nullopt, false),
       R"({"Upload":{"local_path":"docs/report.pdf",)"
       R"("target":{"mode":"new_file","parent_id":"7","name":"report.pdf"},"size":1234,)"
       R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
       R"("stat":{"file_id":99,"size":1234,"mtime_ns":1700000000123456789},)"
       R"("upload_id":null,"committing":false,"direct":false}})"},
      {OpKind{OpKind::Upload{.target = CommitTarget{CommitTarget::Overwrite{
                                 .node_id = NodeId("n"), .if_match = Revision("r")}},
                             .stat = StatSnap{.mtime_ns = -5},
                             .upload_id = UploadId("u"),
                             .committing = true}},
       R"({"Upload":{"local_path":"","target":{"mode":"overwrite","node_id":"n","if_match":"r"},)"
       R"("size":0,"sha256":"","stat":{"file_id":0,"size":0,"mtime_ns":-5},)"
       R"("upload_id":"u","committing":true,"direct":false}})"},
      {OpKind{OpKind::Move{.node = NodeId("3"),
                           .if_match = Revision("r"),
                           .new_parent = NodeId("4"),
                           .new_name = "n\"q",
                           .local_name = "l"}},
       R"({"Move":{"node":"3","if_match":"r","new_parent":"4","new_name":"n\"q","local_name":"l"}})"},
      {trash("5"), R"({"Trash":{"node":"5","if_match":"r1"}})"},
      {trash("5", "op"), R"({"Trash":{"node":"5","if_match":"r1","operation":"op"}})"},
  };
  for (const Row& row : rows) {
    // to_text returns an optional, and an empty one compares unequal to the text, so a refused
    // operation fails here too.
    EXPECT_EQ(row.op.to_text(), row.text);
  }
}

// Texts that other writers, or older ones, may have stored.
TEST(OpKindText, ReadsTheLenientForms) {
  struct Row {
    const char* text;
    OpKind expected;
  };
  // Objects may list members in another order, carry unknown ones, and leave out upload_id or
  // direct. Arrays go by position: the Upload row has seven of the eight fields and direct, the
  // last, falls back to false. The optional operation gets no such fallback, so a Trash array
  // needs all three elements; Failures holds the two-element counterpart.
  const Row rows[] = {
      {R"({"Upload":{"local_path":"docs/report.pdf","committing":false,)"
       R"("target":{"name":"report.pdf","parent_id":"7","mode":"new_file"},"size":1234,)"
       R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
       R"("stat":{"mtime_ns":1700000000123456789,"size":1234,"file_id":99,"extra":[1]}}})",
       upload(std::nullopt, false)},
      {R"( {"Upload":["docs/report.pdf",["new_file","7","report.pdf"],1234,)"
       R"("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
       R"([99,1234,1700000000123456789],"up",true]} )",
       upload(UploadId("up"), true)},
      {R"({"Move":["3","r","4","n","l"]})", OpKind{OpKind::Move{.node = NodeId("3"),
                                                                .if_match = Revision("r"),
                                                                .new_parent = NodeId("4"),
                                                                .new_name = "n",
                                                                .local_name = "l"}}},
      {R"({"Trash":{"if_match":"r1","node":"5","operation":null,"recursive":true}})", trash("5")},
      {R"({"Trash":["5","r1","x"]})", trash("5", "x")},
      {R"({"CreateFolder":{"name":"b","parent":"12","local_path":"a/b","zzz":{"q":1}}})",
       OpKind{OpKind::CreateFolder{.local_path = "a/b", .parent = NodeId("12"), .name = "b"}}},
      {R"({"CreateFolder":["a/b","12","b",7]})",
       OpKind{OpKind::CreateFolder{
           .local_path = "a/b", .parent = NodeId("12"), .name = "b", .dir_file_id = 7}}},
  };
  for (const Row& row : rows) {
    auto op = OpKind::from_text(row.text);
    ASSERT_TRUE(op) << row.text << ": " << op.error().message;
    EXPECT_EQ(*op, row.expected) << row.text;
  }
}

// Compares whole messages, not just the fact of failure, so that each input is known to be refused
// for the intended reason and not by some earlier check.
TEST(OpKindText, Failures) {
  // Opens an Upload object and stops after the comma behind sha256. Each row that uses it supplies
  // the rest, from stat to the closing braces, so only the faulty part varies.
  const std::string upload_head =
      R"({"Upload":{"local_path":"p","target":{"mode":"new_file","parent_id":"7","name":"n"},)"
      R"("size":1,"sha256":"h",)";
  struct Row {
    std::string text;
    std::string message;
  };
  // The first rows fail while the variant is being chosen, the later ones inside its fields.
  // Variant names are case-sensitive, so "trash" is unknown. A repeated variant is refused for the
  // member count, a repeated field as a duplicate.
  const std::vector<Row> rows = {
      {R"({"Rename":{"node":"1"}})",
       "unknown variant `Rename`, expected one of `CreateFolder`, `Upload`, `Move`, `Trash`"},
      {R"("Rename")",
       "unknown variant `Rename`, expected one of `CreateFolder`, `Upload`, `Move`, `Trash`"},
      {R"("Trash")", "invalid type: unit variant, expected struct variant OpKind::Trash"},
      {R"({"trash":{"node":"1","if_match":"r"}})",
       "unknown variant `trash`, expected one of `CreateFolder`, `Upload`, `Move`, `Trash`"},
      {R"({"Trash":{"node":"1","if_match":"r"},"Move":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"Trash":{"node":"1","if_match":"r"},"Trash":{"node":"1","if_match":"r"}})",
       "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(42)", "invalid type: integer `42`, expected variant identifier"},
      {R"(null)", "invalid type: null, expected variant identifier"},
      {R"([{"Trash":{"node":"1","if_match":"r"}}])",
       "invalid type: sequence, expected variant identifier"},
      {R"({"Move":"3"})", R"(invalid type: string "3", expected struct variant OpKind::Move)"},
      {R"({"Trash":null})", "invalid type: null, expected struct variant OpKind::Trash"},
      {R"({"Upload":true})",
       "invalid type: boolean `true`, expected struct variant OpKind::Upload"},
      {R"({"CreateFolder":1})",
       "invalid type: integer `1`, expected struct variant OpKind::CreateFolder"},
      {R"({"Trash":{"node":"1","if_match":"r","node":"2"}})", "duplicate field `node`"},
      {R"({"Trash":{"node":"1"}})", "missing field `if_match`"},
      {R"({"Trash":{"node":1,"if_match":"r"}})", "invalid type: integer `1`, expected a string"},
      {R"({"Move":["3","r","4","n"]})",
       "invalid length 4, expected struct variant OpKind::Move with 5 elements"},
      {R"({"Move":["3","r","4","n","l","x"]})",
       "invalid length 6, expected fewer elements in array"},
      {R"({"Trash":["5","r1"]})",
       "invalid length 2, expected struct variant OpKind::Trash with 3 elements"},
      {R"({"CreateFolder":["a","1","a"]})",
       "invalid length 3, expected struct variant OpKind::CreateFolder with 4 elements"},
      {R"({"Upload":["p",["new_file","7","n"],1,"h",[1,1,1]]})",
       "invalid length 5, expected struct variant OpKind::Upload with 8 elements"},
      {R"({"CreateFolder":{"local_path":"a","parent":"1","name":"a","dir_file_id":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {upload_head + R"("stat":{"file_id":1,"size":1,"mtime_ns":1}}})",
       "missing field `committing`"},
      {upload_head + R"("stat":{"file_id":1,"size":1,"mtime_ns":1},"committing":"true"}})",
       R"(invalid type: string "true", expected a boolean)"},
      {upload_head + R"("stat":{"file_id":1,"size":-1,"mtime_ns":1},"committing":false}})",
       "invalid value: integer `-1`, expected u64"},
      {upload_head + R"("stat":{"file_id":1,"size":1,"mtime_ns":1.5},"committing":false}})",
       "invalid type: floating point `1.5`, expected i64"},
      {upload_head + R"("stat":{"file_id":1,"size":1,"size":1,"mtime_ns":1},"committing":false}})",
       "duplicate field `size`"},
      {upload_head + R"("stat":[1,1],"committing":false}})",
       "invalid length 2, expected struct StatSnap with 3 elements"},
      {upload_head + R"("stat":"s","committing":false}})",
       R"(invalid type: string "s", expected struct StatSnap)"},
      {upload_head + R"("stat":{"file_id":1,"size":1,"mtime_ns":1},"committing":false,)"
                     R"("upload_id":7}})",
       "invalid type: integer `7`, expected a string"},
      {R"({"Upload":{"local_path":"p","target":{"mode":"rename","node_id":"1"},"size":1,)"
       R"("sha256":"h","stat":[1,1,1],"committing":false}})",
       "unknown variant `rename`, expected `new_file` or `overwrite`"},
  };
  for (const Row& row : rows) {
    auto op = OpKind::from_text(row.text);
    ASSERT_FALSE(op) << row.text;
    EXPECT_EQ(op.error().message, row.message) << row.text;
  }
  // The value before the stray x is complete and valid, so only the check for leftover text can
  // refuse it. Just the start of the message is compared, leaving its remainder free to change.
  auto trailing = OpKind::from_text(R"({"Trash":{"node":"5","if_match":"r1"}} x)");
  ASSERT_FALSE(trailing);
  EXPECT_THAT(trailing.error().message, StartsWith("trailing characters"));
}

TEST(OpKindText, TextsThatAreNotUtf8AreNotWritten) {
  // The byte E9 announces a three-byte UTF-8 sequence, but the text ends there, so the name is
  // ill-formed.
  OpKind op{OpKind::Move{.new_name = "caf\xe9"}};
  EXPECT_EQ(op.to_text(), std::nullopt);
}

TEST(OpKindDebugText, NamesEveryField) {
  EXPECT_EQ(debug_text(trash("5", "op")),
            R"(Trash { node: NodeId("5"), if_match: Revision("r1"), operation: Some("op") })");
  EXPECT_EQ(debug_text(StatSnap{.file_id = 1, .size = 2, .mtime_ns = -3}),
            "StatSnap { file_id: 1, size: 2, mtime_ns: -3 }");
  // Compares with the text of a copy, so anything tied to the object itself, such as an address,
  // would show up as a difference.
  for (const OpKind& op : every_kind_of_op()) EXPECT_EQ(debug_text(op), debug_text(OpKind(op)));
  // The two operations differ only in committing, which the text has to reveal.
  EXPECT_NE(debug_text(upload(UploadId("u"), false)), debug_text(upload(UploadId("u"), true)));
}

// A newly created database must already answer both queries; no rows means an empty list, not an
// error.
TEST_F(JournalTest, EmptyJournalsLoadEmpty) {
  Db db = open();
  EXPECT_THAT(value(op_load(db)), IsEmpty());
  EXPECT_THAT(value(intent_load(db)), IsEmpty());
}

TEST_F(JournalTest, EveryValueSurvivesTheDatabase) {
  const std::vector<OpKind> ops = every_kind_of_op();
  // Keeps the ids that op_insert returned, so the comparison at the end covers ids, keys and order
  // as well as the operations.
  std::vector<PendingOp> written;
  {
    // The inner scope closes the first connection before the second opens, so the rows have to
    // come from the file.
    Db db = open();
    for (const OpKind& op : ops) {
      std::string key = value(db.new_key());
      written.push_back({.id = value(op_insert(db, key, op)), .key = key, .kind = op});
    }
  }
  Db db = open();
  EXPECT_EQ(value(op_load(db)), written);
}

TEST_F(JournalTest, LoadsInInsertionOrderAfterDeletes) {
  Db db = open();
  const std::int64_t a = value(op_insert(db, "key-a", trash("a")));
  const std::int64_t b = value(op_insert(db, "key-b", trash("b")));
  const std::int64_t c = value(op_insert(db, "key-c", trash("c")));
  // Removing the middle entry leaves a gap. The neighbours must keep their ids and their order.
  ok(db.execute(kOpDeleteSql, b));
  EXPECT_THAT(value(op_load(db)),
              ElementsAre(PendingOp{a, "key-a", trash("a")}, PendingOp{c, "key-c", trash("c")}));
}

TEST_F(JournalTest, IdsAreNeverHandedOutTwice) {
  std::int64_t c = 0;
  {
    Db db = open();
    // Deleting the only row empties the table, so the next insert already starts from a table with
    // nothing in it.
    ok(db.execute(kOpDeleteSql, value(op_insert(db, "key-a", trash("a")))));
    value(op_insert(db, "key-b", trash("b")));
    c = value(op_insert(db, "key-c", trash("c")));
    ok(db.execute(kOpDeleteSql, c));
  }
  // The highest id was deleted, and the connection closed in between.
  Db db = open();
  // A plain SQLite rowid is usually one above the largest present. With ids 1, 2 and 3 and the
  // third deleted, that would give 3 again; the test demands more than 3, even after reopening.
  const std::int64_t d = value(op_insert(db, "key-d", trash("d")));
  EXPECT_GT(d, c);
  const std::vector<PendingOp> ops = value(op_load(db));
  // Only key-b and key-d are left, since the entries of key-a and key-c were deleted.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].key, "key-b");
  EXPECT_EQ(ops[1].id, d);
}

TEST_F(JournalTest, UpdateKeepsIdKeyAndPlace) {
  Db db = open();
  const std::int64_t a = value(op_insert(db, "key-a", trash("a")));
  const std::int64_t b = value(op_insert(db, "key-b", upload(std::nullopt, false)));
  const std::int64_t c = value(op_insert(db, "key-c", trash("c")));
  // The two updates follow an upload's progress: first a session id appears, then committing is
  // set. The load must show only the second state, still between its neighbours.
  ok(op_update(db, b, upload(UploadId("session"), false)));
  ok(op_update(db, b, upload(UploadId("session"), true)));
  EXPECT_THAT(value(op_load(db)),
              ElementsAre(PendingOp{a, "key-a", trash("a")},
                          PendingOp{b, "key-b", upload(UploadId("session"), true)},
                          PendingOp{c, "key-c", trash("c")}));
}

TEST_F(JournalTest, UpdateOfAMissingIdChangesNothing) {
  Db db = open();
  const std::int64_t a = value(op_insert(db, "key-a", trash("a")));
  // The table holds a single row, so the id after it belongs to nothing. The call must succeed
  // without creating a row or touching the existing one.
  ok(op_update(db, a + 1, trash("b")));
  EXPECT_THAT(value(op_load(db)), ElementsAre(PendingOp{a, "key-a", trash("a")}));
}

TEST_F(JournalTest, AnOpThatCannotBeWrittenIsRefused) {
  Db db = open();
  // The byte FF occurs nowhere in valid UTF-8, so this operation has no stored text.
  const OpKind broken{OpKind::Trash{.node = NodeId("\xff")}};
  auto inserted = op_insert(db, "key", broken);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().kind, DbErrorKind::kConversion);
  EXPECT_EQ(inserted.error().message, "serializzazione dell'operazione");

  // Inserted after the refusal, so the final load checks two things at once: the refused insert
  // left no row, and the refused update left the old payload in place.
  const std::int64_t a = value(op_insert(db, "key-a", trash("a")));
  auto updated = op_update(db, a, broken);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().kind, DbErrorKind::kConversion);
  EXPECT_THAT(value(op_load(db)), ElementsAre(PendingOp{a, "key-a", trash("a")}));
}

TEST_F(JournalTest, OnePayloadThatDoesNotDecodeFailsTheWholeLoad) {
  Db db = open();
  value(op_insert(db, "key-a", trash("a")));
  // Written with plain SQL because op_insert can only produce the four known variants.
  ok(db.execute("INSERT INTO ops(key,payload) VALUES(?1,?2)", "key-b",
                R"({"Rename":{"node":"1"}})"));
  // Readable rows stand on both sides of the bad one, and op_load must still give none of them
  // back.
  value(op_insert(db, "key-c", trash("c")));
  auto loaded = op_load(db);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, DbErrorKind::kConversion);
  // The payload is column 2 counting from zero, after id and key. The message must also carry the
  // decoder's own reason.
  EXPECT_THAT(loaded.error().message, HasSubstr("colonna 2"));
  EXPECT_THAT(loaded.error().message, HasSubstr("unknown variant `Rename`"));
}

TEST_F(JournalTest, APayloadOfAnotherStorageClassFailsTheLoad) {
  Db db = open();
  // A text column keeps a blob as a blob.
  ok(db.execute("INSERT INTO ops(key,payload) VALUES('key',x'7b7d')"));
  auto loaded = op_load(db);
  ASSERT_FALSE(loaded);
  // The load stops when the column is read as text, before any JSON decoding, hence kColumnType
  // and not kConversion.
  EXPECT_EQ(loaded.error().kind, DbErrorKind::kColumnType);
}

TEST_F(JournalTest, IntentsLoadInOrderWithTheirExpectedHash) {
  Db db = open();
  const std::string hash(64, 'b');
  const std::int64_t a = value(intent_insert(db, ".~sync-staging/1", "a.txt", std::nullopt));
  const std::int64_t b = value(intent_insert(db, ".~sync-staging/2", "b.txt", hash));
  // An empty hash next to the absent one above: the load must keep the two apart.
  const std::int64_t c = value(intent_insert(db, ".~sync-staging/3", "dir/c.txt", ""));
  // With the middle note gone, the load has to skip the gap and still list the later insert last.
  ok(db.execute(kIntentDeleteSql, b));
  const std::int64_t d = value(intent_insert(db, ".~sync-staging/4", "d.txt", hash));
  EXPECT_THAT(value(intent_load(db)),
              ElementsAre(Intent{a, ".~sync-staging/1", "a.txt", std::nullopt},
                          Intent{c, ".~sync-staging/3", "dir/c.txt", ""},
                          Intent{d, ".~sync-staging/4", "d.txt", hash}));
  EXPECT_GT(d, c);
}

}  // namespace
}  // namespace corvessa::engine::db
