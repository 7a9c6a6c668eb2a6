/*
 * Checks how an Entry is read from a JSON object, a JSON array and raw text, and how it is written
 * back. One complete JSON text and the Entry it must give are the base of nearly every case:
 * helpers change or drop members of the parsed object, and the expected value is a copy of the
 * full entry with the same change made by hand. Successful reads are compared as whole entries, so
 * a change that leaks into another field also fails. Most failures are compared by their exact
 * message.
 */
#include "protocol/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;

// Must agree with full_entry() field by field. The order of the members is also the order of
// positions in the array form and of keys in the written form. The escaped quotes in name and path
// exercise string escapes in both directions.
constexpr const char* kFullObject = R"({
  "id": "n1", "parent_id": "p0", "name": "a \"b\".txt", "path": "/docs/a \"b\".txt",
  "kind": "file", "size": 12, "sha256": "ab12", "revision": "r3", "status": "available",
  "read_only": "retention", "downloadable": true, "modified_at": "2024-05-01T10:00:00Z",
  "shared_with_others": true, "web_url": "https://files.example.it/f/n1"
})";

// Every optional field is filled and both flags are true, so a case that expects false or an
// absent value shows a real change from this entry.
Entry full_entry() {
  return Entry{
      .id = NodeId("n1"),
      .parent_id = NodeId("p0"),
      .name = "a \"b\".txt",
      .path = "/docs/a \"b\".txt",
      .kind = NodeKind::kFile,
      .size = 12,
      .sha256 = ContentHash("ab12"),
      .revision = Revision("r3"),
      .status = AvailabilityStatus::kAvailable,
      .read_only = ReadOnlyReason::kRetention,
      .downloadable = true,
      .modified_at = Timestamp("2024-05-01T10:00:00Z"),
      .shared_with_others = true,
      .web_url = "https://files.example.it/f/n1",
  };
}

// Parses anew on each call, so a caller may alter the result without touching the input of another
// case.
json::Value full_object() { return json::parse(kFullObject).value(); }

// The full object with one member replaced (or added at the end).
json::Value with(std::string_view key, json::Value value) {
  json::Value v = full_object();
  json::Object& o = *v.as_object();
  // The object is searched as a sequence of key and value pairs, and the first match is the one
  // replaced.
  auto it = std::find_if(o.begin(), o.end(), [&](const json::Member& m) { return m.first == key; });
  // Reached for a key the full object lacks, such as "colour" in the unknown key case.
  if (it == o.end()) {
    o.emplace_back(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
  return v;
}

// A key that matches no member removes nothing and raises no error, so a misspelt key here leaves
// the object full.
json::Value without(std::initializer_list<std::string_view> keys) {
  json::Value v = full_object();
  std::erase_if(*v.as_object(), [&](const json::Member& m) {
    return std::find(keys.begin(), keys.end(), m.first) != keys.end();
  });
  return v;
}

TEST(Entry, ReadsEveryFieldFromObjectAndText) {
  auto from_value = json::read<Entry>(full_object());
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, full_entry());
  auto from_text = json::read_text<Entry>(kFullObject);
  ASSERT_TRUE(from_text);
  EXPECT_EQ(*from_text, full_entry());
}

// Inputs that must be accepted, each paired with the change it makes to the full entry.
TEST(Entry, FieldRules) {
  struct Row {
    const char* name;
    json::Value input;
    std::function<void(Entry&)> expect;  // how the entry differs from the full one
  };
  const auto no_change = [](Entry&) {};
  // The last two keys are lenient: a missing, null or wrongly typed value gives false or no URL
  // instead of an error, and so does a URL that is plain http or carries user info. A null or a
  // number for downloadable likewise gives false. An enumeration may also come as a map with one
  // null member, so {"plesk_backup": null} reads like the plain string. The largest size is 2^64 -
  // 1, and unknown keys are skipped whatever they hold.
  const Row rows[] = {
      {"last two keys absent", without({"shared_with_others", "web_url"}),
       [](Entry& e) {
         e.shared_with_others = false;
         e.web_url.reset();
       }},
      {"plain http url", with("web_url", "http://files.example.it/f/n1"),
       [](Entry& e) { e.web_url.reset(); }},
      {"url with user info", with("web_url", "https://u@files.example.it/"),
       [](Entry& e) { e.web_url.reset(); }},
      {"url is a number", with("web_url", 5), [](Entry& e) { e.web_url.reset(); }},
      {"url is null", with("web_url", nullptr), [](Entry& e) { e.web_url.reset(); }},
      {"shared is a string", with("shared_with_others", "true"),
       [](Entry& e) { e.shared_with_others = false; }},
      {"shared is null", with("shared_with_others", nullptr),
       [](Entry& e) { e.shared_with_others = false; }},
      {"downloadable null", with("downloadable", nullptr),
       [](Entry& e) { e.downloadable = false; }},
      {"downloadable 1", with("downloadable", 1), [](Entry& e) { e.downloadable = false; }},
      {"read_only null", with("read_only", nullptr), [](Entry& e) { e.read_only.reset(); }},
      {"read_only absent", without({"read_only"}), [](Entry& e) { e.read_only.reset(); }},
      {"read_only as map", with("read_only", json::Object{{"plesk_backup", nullptr}}),
       [](Entry& e) { e.read_only = ReadOnlyReason::kPleskBackup; }},
      {"parent absent", without({"parent_id"}), [](Entry& e) { e.parent_id.reset(); }},
      {"sha256 null", with("sha256", nullptr), [](Entry& e) { e.sha256.reset(); }},
      {"size 0", with("size", 0), [](Entry& e) { e.size = 0; }},
      {"size max", with("size", 18446744073709551615ull),
       [](Entry& e) { e.size = 18446744073709551615ull; }},
      {"folder", with("kind", "folder"), [](Entry& e) { e.kind = NodeKind::kFolder; }},
      {"unknown key", with("colour", json::Array{1, json::Object{{"x", nullptr}}}), no_change},
  };
  for (const Row& row : rows) {
    auto entry = json::read<Entry>(row.input);
    // Stops at the first rejected row, because the entry is dereferenced below.
    ASSERT_TRUE(entry) << row.name << ": " << entry.error().message;
    // A fresh copy per row keeps one row's change out of the next.
    Entry expected = full_entry();
    row.expect(expected);
    EXPECT_EQ(*entry, expected) << row.name;
  }
}

// Inputs that must be refused, each with the full text of its message, so rewording a reader's
// error means updating these rows.
TEST(Entry, FieldFailures) {
  json::Value duplicate_id = full_object();
  // Appended directly, because with() would replace the existing id instead of adding a second
  // one.
  duplicate_id.as_object()->emplace_back("id", "n2");
  struct Row {
    json::Value input;
    const char* message;
  };
  // A missing downloadable is an error although a null one reads as false. Variant names are
  // case-sensitive, so "Retention" and "Folder" are unknown. For size, -1 is an invalid value
  // because it is an integer out of range, while 1.5 and "12" are invalid types: neither is
  // converted.
  const Row rows[] = {
      {without({"downloadable"}), "missing field `downloadable`"},
      {without({"modified_at"}), "missing field `modified_at`"},
      {without({"id"}), "missing field `id`"},
      {duplicate_id, "duplicate field `id`"},
      {with("id", nullptr), "invalid type: null, expected a string"},
      {with("name", 3), "invalid type: integer `3`, expected a string"},
      {with("read_only", "frozen"),
       "unknown variant `frozen`, expected one of `legal_hold`, `retention`, `permission`, "
       "`plesk_backup`"},
      {with("read_only", "Retention"),
       "unknown variant `Retention`, expected one of `legal_hold`, `retention`, `permission`, "
       "`plesk_backup`"},
      {with("kind", "Folder"), "unknown variant `Folder`, expected `file` or `folder`"},
      {with("status", 1), "invalid type: integer `1`, expected string or map"},
      {with("status", nullptr), "invalid type: null, expected string or map"},
      {with("size", -1), "invalid value: integer `-1`, expected u64"},
      {with("size", 1.5), "invalid type: floating point `1.5`, expected u64"},
      {with("size", "12"), R"(invalid type: string "12", expected u64)"},
      {json::Value("n1"), R"(invalid type: string "n1", expected struct Entry)"},
      {json::Value(nullptr), "invalid type: null, expected struct Entry"},
  };
  for (const Row& row : rows) {
    auto entry = json::read<Entry>(row.input);
    // These rows have no name, so the expected message identifies the one that failed.
    ASSERT_FALSE(entry) << row.message;
    EXPECT_EQ(entry.error().message, row.message);
  }
}

// The number is 2^64, one more than the largest size accepted above. It is parsed from text
// because it does not fit a 64-bit integer literal.
TEST(Entry, SizeAboveTheUnsignedRangeFails) {
  EXPECT_FALSE(json::read<Entry>(with("size", json::parse("18446744073709551616").value())));
}

// In the array form the position alone decides the field. Lengths 12 to 14 are accepted, since
// only the last two fields may be left off; shorter and longer arrays fail.
TEST(Entry, ArrayFormAtAndAroundItsLength) {
  // Fourteen fields in key order, then one surplus element for the case that is too long.
  const json::Array full = {"n1",          "p0",
                            "a \"b\".txt", "/docs/a \"b\".txt",
                            "file",        12,
                            "ab12",        "r3",
                            "available",   "retention",
                            true,          "2024-05-01T10:00:00Z",
                            true,          "https://files.example.it/f/n1",
                            "extra"};
  // Copies the leading n elements; n must not exceed 15, the size of the full array.
  const auto first = [&](std::size_t n) {
    return json::Value(json::Array(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
  };

  // The message names all 14 elements even though 12 are enough.
  EXPECT_EQ(json::read<Entry>(first(10)).error().message,
            "invalid length 10, expected struct Entry with 14 elements");
  EXPECT_EQ(json::read<Entry>(first(11)).error().message,
            "invalid length 11, expected struct Entry with 14 elements");

  // Twelve elements end at modified_at, so both trailing fields take the values they have when
  // their keys are absent.
  Entry twelve = full_entry();
  twelve.shared_with_others = false;
  twelve.web_url.reset();
  EXPECT_EQ(json::read<Entry>(first(12)).value(), twelve);

  // Thirteen elements include the shared flag and lack only the URL.
  Entry thirteen = full_entry();
  thirteen.web_url.reset();
  EXPECT_EQ(json::read<Entry>(first(13)).value(), thirteen);

  EXPECT_EQ(json::read<Entry>(first(14)).value(), full_entry());
  // A surplus element is refused, unlike an unknown key in the object form, and the message gives
  // the whole length.
  EXPECT_EQ(json::read<Entry>(first(15)).error().message,
            "invalid length 15, expected fewer elements in array");
  EXPECT_EQ(json::read<Entry>(first(0)).error().message,
            "invalid length 0, expected struct Entry with 14 elements");

  // Positional optionals still need their element; null stands for absent.
  json::Array nulls(full.begin(), full.begin() + 12);
  // Positions 1, 6 and 9 are parent_id, sha256 and read_only.
  nulls[1] = nullptr;
  nulls[6] = nullptr;
  nulls[9] = nullptr;
  // Position 10 is downloadable, which is not optional: null becomes false here, as it does in the
  // object form.
  nulls[10] = nullptr;
  auto e = json::read<Entry>(json::Value(nulls));
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->parent_id, std::nullopt);
  EXPECT_EQ(e->sha256, std::nullopt);
  EXPECT_EQ(e->read_only, std::nullopt);
  EXPECT_FALSE(e->downloadable);
}

TEST(Entry, TextSourcesRefuseTrailingCharacters) {
  auto entry = json::read_text<Entry>(std::string(kFullObject) + " {}");
  ASSERT_FALSE(entry);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(entry.error().message.rfind("trailing characters", 0), 0u);
  // White space after the object, line ends included, is still accepted.
  EXPECT_TRUE(json::read_text<Entry>(std::string(kFullObject) + " \r\n\t"));
}

TEST(Entry, UiFormLeavesOutTheLastTwoKeysWhenFalseOrAbsent) {
  Entry e = full_entry();
  e.shared_with_others = false;
  e.web_url.reset();
  e.parent_id.reset();
  e.sha256.reset();
  e.read_only.reset();
  e.kind = NodeKind::kFolder;
  // Compared as text, which also fixes the key order and the lack of spaces. An absent parent_id,
  // sha256 or read_only is written as null, while the last two keys disappear.
  EXPECT_EQ(e.to_compact_json(),
            R"({"id":"n1","parent_id":null,"name":"a \"b\".txt","path":"/docs/a \"b\".txt",)"
            R"("kind":"folder","size":12,"sha256":null,"revision":"r3","status":"available",)"
            R"("read_only":null,"downloadable":true,"modified_at":"2024-05-01T10:00:00Z"})");
  // Fourteen fields less the two left out.
  EXPECT_EQ(base::json::to_value(e).as_object()->size(), 12u);

  EXPECT_EQ(full_entry().to_compact_json(),
            R"({"id":"n1","parent_id":"p0","name":"a \"b\".txt","path":"/docs/a \"b\".txt",)"
            R"("kind":"file","size":12,"sha256":"ab12","revision":"r3","status":"available",)"
            R"("read_only":"retention","downloadable":true,"modified_at":"2024-05-01T10:00:00Z",)"
            R"("shared_with_others":true,"web_url":"https://files.example.it/f/n1"})");
}

// Leaving keys out loses nothing, because a missing key reads as the same false or absent value
// that caused it to be dropped.
TEST(Entry, UiFormReadsBackAsTheSameEntry) {
  Entry only_url = full_entry();
  only_url.shared_with_others = false;
  Entry only_shared = full_entry();
  only_shared.web_url.reset();
  // Besides the full entry, each of the last two keys is left out alone, to show that neither
  // depends on the other.
  for (const Entry& e : {full_entry(), only_url, only_shared}) {
    EXPECT_EQ(json::read_text<Entry>(e.to_compact_json()).value(), e);
  }
}

// The wire strings are snake_case, while the diagnostic names are the enumerator names without
// their k, as in "plesk_backup" and "PleskBackup".
TEST(Entry, EnumerationStringsAndDiagnosticNames) {
  EXPECT_EQ(json::write_compact(json::to_value(ReadOnlyReason::kLegalHold)), "\"legal_hold\"");
  EXPECT_EQ(json::write_compact(json::to_value(ReadOnlyReason::kPleskBackup)), "\"plesk_backup\"");
  EXPECT_EQ(json::write_compact(json::to_value(AvailabilityStatus::kRejected)), "\"rejected\"");
  EXPECT_EQ(json::write_compact(json::to_value(NodeKind::kFolder)), "\"folder\"");
  EXPECT_EQ(debug_name(NodeKind::kFile), "File");
  EXPECT_EQ(debug_name(AvailabilityStatus::kScanning), "Scanning");
  EXPECT_EQ(debug_name(ReadOnlyReason::kLegalHold), "LegalHold");
  EXPECT_EQ(debug_name(ReadOnlyReason::kPleskBackup), "PleskBackup");
}

}  // namespace
}  // namespace corvessa::protocol
