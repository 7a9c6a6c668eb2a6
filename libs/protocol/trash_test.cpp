/*
 * Pins down how trash items, pages of them and restore results are read from JSON and written
 * back. The table tests pass each row's text through json::read_text and compare the outcome with
 * expected values or with an exact error message. A record may come as an object or as an array
 * with a fixed element order, and both forms must lead to the same fields. The written form
 * carries every key, with null or the default where nothing was set, and several tests build on
 * that by reading written text back. The small builders supply the JSON text and the records that
 * the rows share.
 */
#include "protocol/trash.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;

// The keys every item in these tests carries.
constexpr const char* kItemBase =
    R"("id":"t1","kind":"file","name":"a.txt","original_path":"/docs/a.txt",)"
    R"("deleted_at":"2024-05-01T10:00:00Z")";

// Puts members after the base keys and adds the braces, which kItemBase lacks. The comma goes in
// only when there are members, because JSON allows no trailing one: an empty argument gives just
// the five base keys. Nothing is merged, so passing a base key such as "kind" again yields a
// duplicate, which the Failures test relies on.
std::string item_with(const std::string& members) {
  return "{" + std::string(kItemBase) + (members.empty() ? "" : "," + members) + "}";
}

// The record that kItemBase must read as, so the two have to be changed together. Fields not named
// here keep the defaults of TrashItem, and a comparison with this value therefore also checks what
// the reader leaves in place for absent keys.
TrashItem base_item() {
  return TrashItem{
      .id = NodeId("t1"),
      .kind = NodeKind::kFile,
      .name = "a.txt",
      .original_path = "/docs/a.txt",
      .deleted_at = "2024-05-01T10:00:00Z",
  };
}

// A row whose function does nothing states that its text adds nothing to the base item: absent
// keys, nulls in optional fields and unknown keys all leave the defaults alone.
TEST(TrashItem, Defaults) {
  struct Row {
    std::string text;
    std::function<void(TrashItem&)> expect;  // how the item differs from the base one
  };
  // An unrecognised deleted_from is not an error but reads as kUnknown, and names match by case:
  // "web" is known, "Web" is not. The form {"web":null} means the same as "web". The last row
  // repeats an unknown key, which is ignored like a single one.
  const Row rows[] = {
      {item_with(""), [](TrashItem&) {}},
      {item_with(R"("size":0,"item_count":null,"deleted_from":null,"sha256":null)"),
       [](TrashItem&) {}},
      {item_with(R"("original_parent_id":null)"), [](TrashItem&) {}},
      {item_with(R"("size":7,"item_count":3,"original_parent_id":"p0","sha256":"ab12")"),
       [](TrashItem& i) {
         i.size = 7;
         i.item_count = 3;
         i.original_parent_id = NodeId("p0");
         i.sha256 = ContentHash("ab12");
       }},
      {item_with(R"("deleted_from":"other_device")"),
       [](TrashItem& i) { i.deleted_from = DeletedFrom::kOtherDevice; }},
      {item_with(R"("deleted_from":"toaster")"),
       [](TrashItem& i) { i.deleted_from = DeletedFrom::kUnknown; }},
      {item_with(R"("deleted_from":"Web")"),
       [](TrashItem& i) { i.deleted_from = DeletedFrom::kUnknown; }},
      {item_with(R"("deleted_from":"unknown")"),
       [](TrashItem& i) { i.deleted_from = DeletedFrom::kUnknown; }},
      {item_with(R"("deleted_from":{"web":null})"),
       [](TrashItem& i) { i.deleted_from = DeletedFrom::kWeb; }},
      {item_with(R"("deleted_from":{"toaster":null})"),
       [](TrashItem& i) { i.deleted_from = DeletedFrom::kUnknown; }},
      {item_with(R"("colour":[1,{"x":2}],"colour":null)"), [](TrashItem&) {}},
  };
  for (const Row& row : rows) {
    auto item = json::read_text<TrashItem>(row.text);
    // ASSERT ends the test at the first row that cannot be read, since *item needs a value; a mere
    // mismatch below lets the other rows run. The row's text in the message tells which one
    // failed.
    ASSERT_TRUE(item) << row.text << ": " << item.error().message;
    TrashItem expected = base_item();
    row.expect(expected);
    EXPECT_EQ(*item, expected) << row.text;
  }
}

// A field with a default may be left out, yet that does not make null acceptable: size refuses
// null, while item_count and deleted_from take it.
TEST(TrashItem, Failures) {
  struct Row {
    std::string text;
    const char* message;
  };
  // A key counts as a duplicate even if its first value was null. The leniency of deleted_from
  // covers unknown names only, so the number 3 is still an error, and kind does not even accept an
  // unknown name such as "dir".
  const Row rows[] = {
      {item_with(R"("size":null)"), "invalid type: null, expected u64"},
      {item_with(R"("size":-1)"), "invalid value: integer `-1`, expected u64"},
      {item_with(R"("item_count":"3")"), R"(invalid type: string "3", expected u64)"},
      {item_with(R"("deleted_from":3)"), "invalid type: integer `3`, expected string or map"},
      {item_with(R"("deleted_from":null,"deleted_from":"web")"), "duplicate field `deleted_from`"},
      {item_with(R"("kind":"folder")"), "duplicate field `kind`"},
      {R"({"id":"t1","kind":"dir","name":"a","original_path":"/a","deleted_at":"x"})",
       "unknown variant `dir`, expected `file` or `folder`"},
      {R"({"id":"t1","kind":"file","name":"a","original_path":"/a"})",
       "missing field `deleted_at`"},
      {R"({"id":"t1","kind":"file","name":null,"original_path":"/a","deleted_at":"x"})",
       "invalid type: null, expected a string"},
  };
  for (const Row& row : rows) {
    auto item = json::read_text<TrashItem>(row.text);
    ASSERT_FALSE(item) << row.text;
    // The whole message is compared, so rewording an error in the JSON reader breaks these rows.
    EXPECT_EQ(item.error().message, row.message) << row.text;
  }
}

// Elements are matched by position, in the same order in which the object form writes its keys.
// Only the last two, deleted_from and sha256, may be missing from the end; the eighth is
// deleted_at, which has no default.
TEST(TrashItem, ArrayNeedsItsFirstEightElements) {
  // The closing bracket is left off so that each case can end the array where it needs to. The
  // null stands for original_parent_id, 0 for size and 12 for item_count.
  const std::string eight = R"(["t1","folder","Foto","/Foto",null,0,12,"2024-05-01T10:00:00Z")";
  auto item = json::read_text<TrashItem>(eight + "]");
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->kind, NodeKind::kFolder);
  EXPECT_EQ(item->item_count, 12u);
  EXPECT_EQ(item->deleted_from, std::nullopt);
  EXPECT_EQ(item->sha256, std::nullopt);

  auto ten = json::read_text<TrashItem>(eight + R"(,"web","ab12"])");
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->deleted_from, DeletedFrom::kWeb);
  EXPECT_EQ(ten->sha256, ContentHash("ab12"));

  // Seven elements stop just short of deleted_at. The error names the length found and the full
  // count of ten, not the eight that would have been enough.
  EXPECT_EQ(
      json::read_text<TrashItem>(R"(["t1","folder","Foto","/Foto",null,0,12])").error().message,
      "invalid length 7, expected struct TrashItem with 10 elements");
  // Eleven elements are one too many: a surplus element is refused, whereas an unknown key in an
  // object is ignored.
  EXPECT_EQ(json::read_text<TrashItem>(eight + R"(,"web","ab12","extra"])").error().message,
            "invalid length 11, expected fewer elements in array");
  EXPECT_EQ(json::read_text<TrashItem>("7").error().message,
            "invalid type: integer `7`, expected struct TrashItem");
}

// Empty optional fields are written as null instead of being left out, and the key order is fixed,
// so the texts can be compared whole.
TEST(TrashItem, UiFormWritesEveryKey) {
  EXPECT_EQ(base_item().to_compact_json(),
            R"({"id":"t1","kind":"file","name":"a.txt","original_path":"/docs/a.txt",)"
            R"("original_parent_id":null,"size":0,"item_count":null,)"
            R"("deleted_at":"2024-05-01T10:00:00Z","deleted_from":null,"sha256":null})");
  EXPECT_EQ(base::json::to_value(base_item()).as_object()->size(), 10u);

  TrashItem full = base_item();
  full.kind = NodeKind::kFolder;
  full.name = "say \"hi\"";
  full.original_parent_id = NodeId("p0");
  full.size = 5;
  full.item_count = 2;
  full.deleted_from = DeletedFrom::kThisDevice;
  full.sha256 = ContentHash("ab12");
  EXPECT_EQ(full.to_compact_json(),
            R"({"id":"t1","kind":"folder","name":"say \"hi\"","original_path":"/docs/a.txt",)"
            R"("original_parent_id":"p0","size":5,"item_count":2,)"
            R"("deleted_at":"2024-05-01T10:00:00Z","deleted_from":"this_device","sha256":"ab12"})");
  // The round trip shows that no field is lost in either direction, the escaped quotes in the name
  // included. If reading failed, value() would throw and the test would fail.
  EXPECT_EQ(json::read_text<TrashItem>(full.to_compact_json()).value(), full);
}

// Reading loses an unknown name for good: "phone" becomes kUnknown, and writing the item again
// gives "unknown", not "phone".
TEST(TrashItem, UnknownSourceIsWrittenBackAsUnknown) {
  auto item = json::read_text<TrashItem>(item_with(R"("deleted_from":"phone")"));
  ASSERT_TRUE(item);
  EXPECT_NE(item->to_compact_json().find(R"("deleted_from":"unknown")"), std::string::npos);
}

TEST(TrashPage, ObjectAndArrayForms) {
  const std::string item = item_with("");
  struct Row {
    std::string text;
    std::size_t items;
    std::optional<std::string> next_cursor;
    bool has_more;
  };
  // A cursor and has_more are not tied together: either may be set without the other. The row with
  // the same item twice expects two items, so repeated ids are kept. In the array form has_more
  // may be missing, which leaves it false.
  const Row rows[] = {
      {R"({"items":[]})", 0, std::nullopt, false},
      {R"({"items":[],"next_cursor":null,"has_more":true})", 0, std::nullopt, true},
      {R"({"items":[],"next_cursor":"c2","has_more":false})", 0, "c2", false},
      {R"({"has_more":false,"items":[)" + item + "," + item + "]}", 2, std::nullopt, false},
      {R"([[],null])", 0, std::nullopt, false},
      {R"([[],"c2",true])", 0, "c2", true},
  };
  for (const Row& row : rows) {
    auto page = json::read_text<TrashPage>(row.text);
    ASSERT_TRUE(page) << row.text << ": " << page.error().message;
    EXPECT_EQ(page->items.size(), row.items) << row.text;
    EXPECT_EQ(page->next_cursor, row.next_cursor) << row.text;
    EXPECT_EQ(page->has_more, row.has_more) << row.text;
  }
}

TEST(TrashPage, Failures) {
  struct Row {
    std::string text;
    const char* message;
  };
  // An object may omit next_cursor, but an array must hold its place, if only with null, so [[]]
  // fails with length 1. A fault inside an item fails the page with the item's own message:
  // {"id":"t2"} lacks several keys, and kind is the one reported.
  const Row rows[] = {
      {R"({"items":null})", "invalid type: null, expected a sequence"},
      {R"({"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"next_cursor":"c2"})", "missing field `items`"},
      {R"({"items":[],"has_more":null})", "invalid type: null, expected a boolean"},
      {R"({"items":[],"has_more":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"items":[],"next_cursor":null,"next_cursor":"c2"})", "duplicate field `next_cursor`"},
      {R"({"items":[)" + item_with("") + R"(,{"id":"t2"}]})", "missing field `kind`"},
      {R"({"items":[1]})", "invalid type: integer `1`, expected struct TrashItem"},
      {R"([[]])", "invalid length 1, expected struct TrashPage with 3 elements"},
      {R"([[],null,false,1])", "invalid length 4, expected fewer elements in array"},
      {R"("page")", R"(invalid type: string "page", expected struct TrashPage)"},
  };
  for (const Row& row : rows) {
    auto page = json::read_text<TrashPage>(row.text);
    ASSERT_FALSE(page) << row.text;
    EXPECT_EQ(page.error().message, row.message) << row.text;
  }
}

TEST(TrashPage, UiFormWritesEveryKey) {
  EXPECT_EQ(TrashPage{}.to_compact_json(), R"({"items":[],"next_cursor":null,"has_more":false})");
  const TrashPage page{.items = {base_item()}, .next_cursor = "c2", .has_more = true};
  // The item's part comes from its own writer, so this check covers only the page's keys and
  // nesting; the item's text is pinned in the TrashItem tests.
  EXPECT_EQ(page.to_compact_json(), R"({"items":[)" + base_item().to_compact_json() +
                                        R"(],"next_cursor":"c2","has_more":true})");
}

// Must equal what the entry text in the Defaults test below reads as. The kind is left to its
// default here, so the comparison holds only while that default is the "file" given in the text.
Entry restored_entry() {
  return Entry{
      .id = NodeId("t1"),
      .name = "a (1).txt",
      .path = "/docs/a (1).txt",
      .size = 3,
      .revision = Revision("r1"),
      .status = AvailabilityStatus::kAvailable,
      .downloadable = true,
      .modified_at = Timestamp("2024-05-01T10:00:00Z"),
  };
}

TEST(TrashRestoreResult, Defaults) {
  struct Row {
    std::string text;
    std::function<void(TrashRestoreResult&)> expect;  // how it differs from {t1, restored}
  };
  // Only id and status are needed, in objects and arrays alike, so ["t1","restored"] is complete
  // and equals the array with all seven elements spelled out.
  const Row rows[] = {
      {R"({"id":"t1","status":"restored"})", [](TrashRestoreResult&) {}},
      {R"({"status":"restored","id":"t1","error":null,"entry":null})", [](TrashRestoreResult&) {}},
      {R"(["t1","restored"])", [](TrashRestoreResult&) {}},
      {R"(["t1","restored",null,false,false,0,null])", [](TrashRestoreResult&) {}},
      {R"({"id":"t1","status":"error","error":"name_conflict"})",
       [](TrashRestoreResult& r) {
         r.status = RestoreStatus::kError;
         r.error = RestoreError::kNameConflict;
       }},
      // Status and error are not tied together.
      {R"({"id":"t1","status":"restored","error":"workspace_role_forbidden"})",
       [](TrashRestoreResult& r) { r.error = RestoreError::kWorkspaceRoleForbidden; }},
      {R"({"id":"t1","status":"error"})",
       [](TrashRestoreResult& r) { r.status = RestoreStatus::kError; }},
      {R"({"id":"t1","status":"error","error":"disk_on_fire"})",
       [](TrashRestoreResult& r) {
         // The two enumerations differ: an unknown error name is kept as kUnknown, while an
         // unknown status fails the read, as the Failures test shows.
         r.status = RestoreStatus::kError;
         r.error = RestoreError::kUnknown;
       }},
      {R"({"id":"t1","status":{"error":null},"error":{"folder_too_deep":null}})",
       [](TrashRestoreResult& r) {
         // Both enumerations also accept an object whose single key is the name and whose value is
         // null.
         r.status = RestoreStatus::kError;
         r.error = RestoreError::kFolderTooDeep;
       }},
      {R"({"id":"t1","status":"restored","renamed":true,"relocated":true,"restored_items":4})",
       [](TrashRestoreResult& r) {
         r.renamed = true;
         r.relocated = true;
         r.restored_items = 4;
       }},
      {R"({"id":"t1","status":"restored","entry":{"id":"t1","name":"a (1).txt",)"
       R"("path":"/docs/a (1).txt","kind":"file","size":3,"revision":"r1",)"
       R"("status":"available","downloadable":true,"modified_at":"2024-05-01T10:00:00Z"}})",
       [](TrashRestoreResult& r) { r.entry = restored_entry(); }},
  };
  for (const Row& row : rows) {
    auto result = json::read_text<TrashRestoreResult>(row.text);
    ASSERT_TRUE(result) << row.text << ": " << result.error().message;
    // Built anew for each row, so the changes one row makes cannot reach the next.
    TrashRestoreResult expected{.id = NodeId("t1"), .status = RestoreStatus::kRestored};
    row.expect(expected);
    EXPECT_EQ(*result, expected) << row.text;
  }
}

TEST(TrashRestoreResult, Failures) {
  struct Row {
    const char* text;
    const char* message;
  };
  // Status has no fallback, so even the word "unknown" is refused, in the string form and the
  // object form alike. The flags and restored_items may be absent but not null, and 1 or "yes"
  // does not pass for true.
  const Row rows[] = {
      {R"({"id":"t1","status":"partial"})",
       "unknown variant `partial`, expected `restored` or `error`"},
      {R"({"id":"t1","status":"unknown"})",
       "unknown variant `unknown`, expected `restored` or `error`"},
      {R"({"id":"t1","status":{"partial":null}})",
       "unknown variant `partial`, expected `restored` or `error`"},
      {R"({"id":"t1","status":null})", "invalid type: null, expected string or map"},
      {R"({"id":"t1"})", "missing field `status`"},
      {R"({"id":"t1","status":"restored","renamed":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"id":"t1","status":"restored","renamed":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"t1","status":"restored","relocated":null})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"t1","status":"restored","restored_items":null})",
       "invalid type: null, expected u64"},
      {R"({"id":"t1","status":"restored","error":null,"error":"conflict"})",
       "duplicate field `error`"},
      {R"({"id":"t1","status":"restored","entry":{"id":"t1"}})", "missing field `name`"},
      {R"(["t1"])", "invalid length 1, expected struct TrashRestoreResult with 7 elements"},
      {R"(["t1","restored",null,false,false,0,null,1])",
       "invalid length 8, expected fewer elements in array"},
  };
  for (const Row& row : rows) {
    auto result = json::read_text<TrashRestoreResult>(row.text);
    ASSERT_FALSE(result) << row.text;
    EXPECT_EQ(result.error().message, row.message) << row.text;
  }
}

// A list is read whole or not at all: the valid first result is not returned when the second one
// has a bad status. Callers cannot count on a partial list.
TEST(TrashRestoreResult, OneBadResultFailsTheWholeReply) {
  using Results = std::vector<TrashRestoreResult>;
  auto good = json::read_text<Results>(
      R"([{"id":"a","status":"restored"},{"id":"b","status":"error","error":"conflict"}])");
  ASSERT_TRUE(good) << good.error().message;
  ASSERT_EQ(good->size(), 2u);
  EXPECT_EQ((*good)[1].error, RestoreError::kConflict);

  auto bad =
      json::read_text<Results>(R"([{"id":"a","status":"restored"},{"id":"b","status":"skipped"}])");
  ASSERT_FALSE(bad);
  // The message is the same as for a single record and does not say which element was at fault.
  EXPECT_EQ(bad.error().message, "unknown variant `skipped`, expected `restored` or `error`");
  EXPECT_EQ(json::read_text<Results>(R"({"results":[]})").error().message,
            "invalid type: map, expected a sequence");
}

TEST(TrashRestoreResult, UiFormWritesEveryKey) {
  // An error status without an error is written as it stands, with null for the reason.
  const TrashRestoreResult bare{.id = NodeId("t1"), .status = RestoreStatus::kError};
  EXPECT_EQ(bare.to_compact_json(),
            R"({"id":"t1","status":"error","error":null,"renamed":false,"relocated":false,)"
            R"("restored_items":0,"entry":null})");

  // A restored status together with an error is likewise kept through writing and reading; neither
  // side corrects the pair.
  const TrashRestoreResult full{
      .id = NodeId("t1"),
      .status = RestoreStatus::kRestored,
      .error = RestoreError::kNotInTrash,
      .renamed = true,
      .relocated = false,
      .restored_items = 1,
      .entry = restored_entry(),
  };
  const std::string full_text =
      R"({"id":"t1","status":"restored","error":"not_in_trash","renamed":true,)"
      R"("relocated":false,"restored_items":1,"entry":)" +
      restored_entry().to_compact_json() + "}";
  EXPECT_EQ(full.to_compact_json(), full_text);
  EXPECT_EQ(json::read_text<TrashRestoreResult>(full_text).value(), full);

  // A vector has no member function to call, so lists go through the free to_compact_json. The
  // elements are joined by commas without spaces, and an empty list gives a bare pair of brackets.
  EXPECT_EQ(to_compact_json(std::vector<TrashRestoreResult>{}), "[]");
  EXPECT_EQ(to_compact_json(std::vector<TrashRestoreResult>{full, bare}),
            "[" + full_text + "," + bare.to_compact_json() + "]");
}

// These strings are what gets written, so renaming an enumerator must leave them unchanged.
// kUnknown has a string of its own and can be written like the others.
TEST(TrashEnumerations, Strings) {
  EXPECT_EQ(json::write_compact(json::to_value(DeletedFrom::kOtherDevice)), R"("other_device")");
  EXPECT_EQ(json::write_compact(json::to_value(DeletedFrom::kSystem)), R"("system")");
  EXPECT_EQ(json::write_compact(json::to_value(RestoreError::kWorkspaceRoleForbidden)),
            R"("workspace_role_forbidden")");
  EXPECT_EQ(json::write_compact(json::to_value(RestoreError::kUnknown)), R"("unknown")");
  EXPECT_EQ(json::write_compact(json::to_value(RestoreStatus::kRestored)), R"("restored")");
}

}  // namespace
}  // namespace corvessa::protocol
