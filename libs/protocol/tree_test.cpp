/*
 * Checks that pages of the tree listing, single changes, pages of changes and the latest cursor
 * read correctly from objects and arrays, and fail with exact messages. Row texts hold the
 * placeholders @E and @B, which fill replaces with a good and a bad entry before reading. The
 * Reads tests compare whole records, except for the latest cursor, whose single field is compared
 * directly. Failing rows go through expect_failures, which takes the record type as its template
 * argument.
 */
#include "protocol/tree.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;

// Must not contain @E or @B, because fill would then find a placeholder again after each
// replacement and never finish.
constexpr const char* kEntry =
    R"({"id":"n1","parent_id":"0","name":"a","path":"/a","kind":"file","size":3,)"
    R"("sha256":null,"revision":"r1","status":"available","downloadable":true,)"
    R"("modified_at":"2024-05-01T10:00:00Z"})";
// The read_only value is what makes this entry fail. It is used inside pages and changes to show
// that a fault in a nested entry fails the whole record.
constexpr const char* kBadEntry =
    R"({"id":"n2","name":"b","path":"/b","kind":"file","size":3,"revision":"r1",)"
    R"("status":"available","read_only":"sealed","downloadable":true,)"
    R"("modified_at":"2024-05-01T10:00:00Z"})";
constexpr const char* kBadEntryError =
    "unknown variant `sealed`, expected one of `legal_hold`, `retention`, `permission`, "
    "`plesk_backup`";

// Reads the expected entry from the same text that fill inserts, so the rows test the records
// around an entry and not the reading of its fields.
Entry entry_n1() { return json::read_text<Entry>(kEntry).value(); }

// Works on its own copy and replaces every occurrence, so a row may use a placeholder more than
// once or not at all. For example, [@E,@B] becomes an array of both entry texts.
std::string fill(std::string text) {
  for (auto [hole, value] : {std::pair{"@E", kEntry}, std::pair{"@B", kBadEntry}}) {
    // Each search starts again from the beginning and ends when no placeholder is left. The 2 is
    // the length of a placeholder, so a longer one would need another number here.
    for (std::size_t at; (at = text.find(hole)) != std::string::npos;) text.replace(at, 2, value);
  }
  return text;
}

// T cannot be deduced from the rows and must be named by the caller. A failing ASSERT leaves only
// this function, so the calling test carries on after it. Messages show the row as written, with
// its placeholders, which keeps them short.
template <class T>
void expect_failures(std::initializer_list<std::pair<const char*, const char*>> rows) {
  for (const auto& [text, message] : rows) {
    auto record = json::read_text<T>(fill(text));
    ASSERT_FALSE(record) << text;
    EXPECT_EQ(record.error().message, message) << text;
  }
}

TEST(TreePage, Reads) {
  const TreePage expected{
      .entries = {entry_n1()}, .next_page_token = "t2", .snapshot_cursor = Cursor("c9")};
  const TreePage last{.entries = {entry_n1()}, .snapshot_cursor = Cursor("c9")};
  struct Row {
    const char* text;
    TreePage page;
  };
  // Key order does not matter in an object, and the unknown key x is ignored. A missing
  // next_page_token and a null one both give the last page.
  const Row rows[] = {
      {R"({"entries":[@E],"next_page_token":"t2","snapshot_cursor":"c9"})", expected},
      {R"({"snapshot_cursor":"c9","entries":[@E],"next_page_token":"t2","x":{}})", expected},
      {R"([[@E],"t2","c9"])", expected},
      {R"({"entries":[@E],"snapshot_cursor":"c9"})", last},
      {R"({"entries":[@E],"next_page_token":null,"snapshot_cursor":"c9"})", last},
      {R"([[@E],null,"c9"])", last},
      {R"({"entries":[],"snapshot_cursor":""})", TreePage{}},
  };
  for (const Row& row : rows) {
    auto page = json::read_text<TreePage>(fill(row.text));
    ASSERT_TRUE(page) << row.text << ": " << page.error().message;
    EXPECT_EQ(*page, row.page) << row.text;
  }
}

TEST(TreePage, Failures) {
  expect_failures<TreePage>({
      {R"({"entries":[@E,@B],"snapshot_cursor":"c9"})", kBadEntryError},
      {R"({"entries":[@E]})", "missing field `snapshot_cursor`"},
      {R"({"entries":null,"snapshot_cursor":"c9"})", "invalid type: null, expected a sequence"},
      {R"({"entries":[],"entries":[],"snapshot_cursor":"c9"})", "duplicate field `entries`"},
      {R"([[@E],"t2"])", "invalid length 2, expected struct TreePage with 3 elements"},
      {R"([[@E],"t2","c9",1])", "invalid length 4, expected fewer elements in array"},
      {R"("page")", R"(invalid type: string "page", expected struct TreePage)"},
  });
}

TEST(Change, Reads) {
  struct Row {
    const char* text;
    Change change;
  };
  // An array must have all three elements: ["delete","42",null] would be read, but without the
  // null it fails with length 2, although an object may leave entry out.
  const Row rows[] = {
      {R"({"kind":"delete","node_id":"42"})",
       Change{.kind = ChangeKind::kDelete, .node_id = NodeId("42")}},
      {R"({"kind":"upsert","node_id":"n1","entry":@E})",
       Change{.kind = ChangeKind::kUpsert, .node_id = NodeId("n1"), .entry = entry_n1()}},
      // The reader does not tie the entry to the kind.
      {R"({"kind":"upsert","node_id":"n1","entry":null})",
       Change{.kind = ChangeKind::kUpsert, .node_id = NodeId("n1")}},
      {R"(["delete","n1",@E])",
       Change{.kind = ChangeKind::kDelete, .node_id = NodeId("n1"), .entry = entry_n1()}},
      {R"([{"delete":null},"42",null])",
       Change{.kind = ChangeKind::kDelete, .node_id = NodeId("42")}},
  };
  for (const Row& row : rows) {
    auto change = json::read_text<Change>(fill(row.text));
    ASSERT_TRUE(change) << row.text << ": " << change.error().message;
    EXPECT_EQ(*change, row.change) << row.text;
  }
}

TEST(Change, Failures) {
  expect_failures<Change>({
      {R"({"kind":"move","node_id":"42"})",
       "unknown variant `move`, expected `upsert` or `delete`"},
      {R"({"node_id":"42"})", "missing field `kind`"},
      {R"({"kind":"delete","node_id":42})", "invalid type: integer `42`, expected a string"},
      {R"({"kind":"upsert","node_id":"n2","entry":@B})", kBadEntryError},
      {R"(["delete","42"])", "invalid length 2, expected struct Change with 3 elements"},
      {R"(["delete","42",null,null])", "invalid length 4, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct Change"},
  });
}

TEST(ChangesPage, Reads) {
  // The changes are compared in sequence, so the delete has to stay ahead of the upsert after
  // reading.
  const ChangesPage two{
      .changes = {Change{.kind = ChangeKind::kDelete, .node_id = NodeId("42")},
                  Change{
                      .kind = ChangeKind::kUpsert, .node_id = NodeId("n1"), .entry = entry_n1()}},
      .cursor = Cursor("c10"),
      .has_more = true,
  };
  struct Row {
    const char* text;
    ChangesPage page;
  };
  // The array row nests array forms: each change is itself an array inside the page's array, and
  // the result equals that of the object row.
  const Row rows[] = {
      {R"({"changes":[{"kind":"delete","node_id":"42"},{"kind":"upsert","node_id":"n1",)"
       R"("entry":@E}],"cursor":"c10","has_more":true,"server_time":"now"})",
       two},
      {R"([[["delete","42",null],["upsert","n1",@E]],"c10",true])", two},
      {R"({"changes":[],"cursor":"c11","has_more":false})", ChangesPage{.cursor = Cursor("c11")}},
  };
  for (const Row& row : rows) {
    auto page = json::read_text<ChangesPage>(fill(row.text));
    ASSERT_TRUE(page) << row.text << ": " << page.error().message;
    EXPECT_EQ(*page, row.page) << row.text;
  }
}

TEST(ChangesPage, Failures) {
  expect_failures<ChangesPage>({
      {R"({"changes":[],"cursor":"c","has_more":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"changes":[],"cursor":"c","has_more":null})", "invalid type: null, expected a boolean"},
      {R"({"changes":[],"cursor":"c"})", "missing field `has_more`"},
      {R"({"changes":[{"kind":"delete","node_id":"1"},{"kind":"upsert","node_id":"n2",)"
       R"("entry":@B}],"cursor":"c","has_more":false})",
       kBadEntryError},
      {R"({"changes":[],"cursor":"c","cursor":"d","has_more":false})", "duplicate field `cursor`"},
      {R"([[],"c"])", "invalid length 2, expected struct ChangesPage with 3 elements"},
      {R"([[],"c",true,1])", "invalid length 4, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct ChangesPage"},
  });
}

TEST(LatestCursor, Reads) {
  EXPECT_EQ(json::read_text<LatestCursor>(R"({"cursor":"c5","at":1})").value().cursor,
            Cursor("c5"));
  EXPECT_EQ(json::read_text<LatestCursor>(R"(["c5"])").value().cursor, Cursor("c5"));
  // With a single field, the array needs exactly one element: none is too few and two are too
  // many. A bare "c5" is not taken as a short form of the record.
  expect_failures<LatestCursor>({
      {"[]", "invalid length 0, expected struct LatestCursor with 1 element"},
      {R"(["c5",1])", "invalid length 2, expected fewer elements in array"},
      {"{}", "missing field `cursor`"},
      {R"({"cursor":null})", "invalid type: null, expected a string"},
      {R"("c5")", R"(invalid type: string "c5", expected struct LatestCursor)"},
  });
  // The object is complete here, but text after it fails the read as a whole.
  auto trailing = json::read_text<LatestCursor>(R"({"cursor":"c5"}x)");
  ASSERT_FALSE(trailing);
  // Looking for the phrase at position 0 only makes this a prefix test, so whatever the message
  // says after it is left open.
  EXPECT_EQ(trailing.error().message.rfind("trailing characters", 0), 0u);
}

}  // namespace
}  // namespace corvessa::protocol
