/*
 * Pins how a share and a list of shares read from JSON text, both as objects and as arrays. The
 * tests are tables: a row holds a text and either the expected value or the exact error message,
 * and a loop feeds it to json::read_text. share_with builds the text of a complete share plus
 * extra members, and base_share builds the value that such a text without extras must give, so the
 * two have to be changed together.
 */
#include "protocol/shared.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;

// The required keys of a share.
constexpr const char* kShareBase =
    R"("id":"s1","name":"Progetti","owner":{"id":"u7","display_name":"Anna"},"cursor":"c1")";

// The comma is added only when there are members, since a trailing one would not be valid JSON. A
// member that repeats a key of kShareBase yields a duplicate key, which the failure table uses for
// cursor.
std::string share_with(const std::string& members) {
  return "{" + std::string(kShareBase) + (members.empty() ? "" : "," + members) + "}";
}

// Members not named here keep the defaults of the struct: no permissions, read-only, and no date,
// address or counts. The root is written out as "0" instead of calling root_sentinel, so a change
// of that value makes the tests fail.
SharedFolder base_share() {
  return SharedFolder{
      .id = "s1",
      .name = "Progetti",
      .owner = {.id = "u7", .display_name = "Anna"},
      .root_id = NodeId("0"),
      .cursor = Cursor("c1"),
  };
}

TEST(SharedFolder, Defaults) {
  struct Row {
    std::string text;
    std::function<void(SharedFolder&)> expect;  // how the share differs from the base one
  };
  // An empty function means the text must read exactly like the base share. Permissions given as
  // an array are read by position, so [true] grants view and leaves the other two refused. The
  // long address has 13 + 1012 = 1025 characters and reads as absent, as do the other unusable
  // addresses, without failing the share. In the last row unknown keys are ignored, even one that
  // appears twice.
  const Row rows[] = {
      {share_with(""), [](SharedFolder&) {}},
      {share_with(R"("read_only":false)"), [](SharedFolder& s) { s.read_only = false; }},
      {share_with(R"("read_only":true)"), [](SharedFolder&) {}},
      {share_with(R"("permissions":{})"), [](SharedFolder&) {}},
      {share_with(R"("permissions":{"edit":true})"),
       [](SharedFolder& s) { s.permissions.edit = true; }},
      {share_with(R"("permissions":[true])"), [](SharedFolder& s) { s.permissions.view = true; }},
      {share_with(R"("permissions":[false,true,true])"),
       [](SharedFolder& s) { s.permissions = {.edit = true, .download = true}; }},
      {share_with(R"("shared_at":null)"), [](SharedFolder&) {}},
      {share_with(R"("shared_at":"2024-05-01T10:00:00Z")"),
       [](SharedFolder& s) { s.shared_at = "2024-05-01T10:00:00Z"; }},
      {share_with(R"("root_id":"r5")"), [](SharedFolder& s) { s.root_id = NodeId("r5"); }},
      {share_with(R"("web_url":"  https://files.example.it/s/1 ")"),
       [](SharedFolder& s) { s.web_url = "https://files.example.it/s/1"; }},
      {share_with(R"("web_url":"HTTPS://files.example.it/s/1")"), [](SharedFolder&) {}},
      {share_with(R"("web_url":"https://u@files.example.it/")"), [](SharedFolder&) {}},
      {share_with(R"("web_url":"https:///s/1")"), [](SharedFolder&) {}},
      {share_with(R"("web_url":"https://files.example.it/a b")"), [](SharedFolder&) {}},
      {share_with(R"("web_url":"https://files.example.it/\u0007")"), [](SharedFolder&) {}},
      {share_with(R"("web_url":"https://x.it/)" + std::string(1012, 'a') + "\""),
       [](SharedFolder&) {}},
      {share_with(R"("web_url":3)"), [](SharedFolder&) {}},
      {share_with(R"("size_bytes":0,"file_count":18446744073709551615)"),
       [](SharedFolder& s) {
         // Zero must stay a present value, distinct from an absent one. The count is the largest
         // 64-bit unsigned number; one more, in the next row, reads as absent, and so do negative,
         // fractional and exponent forms, strings and null.
         s.size_bytes = 0;
         s.file_count = 18446744073709551615ull;
       }},
      {share_with(R"("size_bytes":18446744073709551616,"file_count":-1)"), [](SharedFolder&) {}},
      {share_with(R"("size_bytes":12.5,"file_count":1.0)"), [](SharedFolder&) {}},
      {share_with(R"("size_bytes":1e3,"file_count":"12")"), [](SharedFolder&) {}},
      {share_with(R"("size_bytes":true,"file_count":[])"), [](SharedFolder&) {}},
      {share_with(R"("size_bytes":{},"file_count":null)"), [](SharedFolder&) {}},
      {share_with(R"("owner_id":[1,{"a":null}],"x":1,"x":2)"), [](SharedFolder&) {}},
  };
  for (const Row& row : rows) {
    auto share = json::read_text<SharedFolder>(row.text);
    // The streamed error is evaluated only when the assertion fails, which is the only case in
    // which the result holds one.
    ASSERT_TRUE(share) << row.text << ": " << share.error().message;
    // Built anew for each row, so that changes made by one row do not reach the next.
    SharedFolder expected = base_share();
    row.expect(expected);
    EXPECT_EQ(*share, expected) << row.text;
  }
}

TEST(SharedFolder, Failures) {
  struct Row {
    std::string text;
    const char* message;
  };
  // With several keys missing, the first in field order is reported: {} names id, although name,
  // owner and cursor are missing too. Errors inside the owner carry no path, so an empty owner
  // gives the same message as an empty share. Null is accepted for shared_at, but fails for
  // read_only, permissions, root_id and owner.
  const Row rows[] = {
      {"{}", "missing field `id`"},
      {R"({"id":"s1","cursor":"c1"})", "missing field `name`"},
      {R"({"id":"s1","name":"P","cursor":"c1"})", "missing field `owner`"},
      {R"({"id":"s1","name":"P","owner":{"id":"u7","display_name":"A"}})",
       "missing field `cursor`"},
      {share_with(R"("read_only":null)"), "invalid type: null, expected a boolean"},
      {share_with(R"("read_only":1)"), "invalid type: integer `1`, expected a boolean"},
      {share_with(R"("permissions":null)"),
       "invalid type: null, expected struct SharedPermissions"},
      {share_with(R"("permissions":{"view":"yes"})"),
       R"(invalid type: string "yes", expected a boolean)"},
      {share_with(R"("root_id":null)"), "invalid type: null, expected a string"},
      {share_with(R"("shared_at":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"id":1,"name":"P","owner":{"id":"u7","display_name":"A"},"cursor":"c1"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":"s1","name":"P","owner":null,"cursor":"c1"})",
       "invalid type: null, expected struct SharedOwner"},
      {R"({"id":"s1","name":"P","owner":{"id":7,"display_name":"A"},"cursor":"c1"})",
       "invalid type: integer `7`, expected a string"},
      {R"({"id":"s1","name":"P","owner":{},"cursor":"c1"})", "missing field `id`"},
      {R"({"id":"s1","name":"P","owner":{"display_name":"A"},"cursor":"c1"})",
       "missing field `id`"},
      {R"({"id":"s1","name":"P","owner":{"id":"u7"},"cursor":"c1"})",
       "missing field `display_name`"},
      {R"({"id":"s1","name":"P","owner":["u7"],"cursor":"c1"})",
       "invalid length 1, expected struct SharedOwner with 2 elements"},
      // A second key fails even when the first value was discarded or null.
      {share_with(R"("web_url":"http://a","web_url":"https://a")"), "duplicate field `web_url`"},
      {share_with(R"("file_count":"x","file_count":3)"), "duplicate field `file_count`"},
      {share_with(R"("shared_at":null,"shared_at":"2024")"), "duplicate field `shared_at`"},
      {share_with(R"("cursor":"c2")"), "duplicate field `cursor`"},
      {"[]", "invalid length 0, expected struct SharedFolder with 11 elements"},
  };
  for (const Row& row : rows) {
    auto share = json::read_text<SharedFolder>(row.text);
    // Stops the test if the text was read after all, because error() may be called only on a
    // result without a value.
    ASSERT_FALSE(share) << row.text;
    EXPECT_EQ(share.error().message, row.message) << row.text;
  }
}

TEST(SharedFolder, ArrayFormHoldsEightToElevenElements) {
  const std::string owner = R"({"id":"u7","display_name":"Anna"})";
  // The closing bracket is left off so that each use can either end the array or append further
  // elements. The eighth element is the cursor, the last required one, which makes eight the
  // shortest array that reads.
  const std::string eight =
      R"(["s1","Progetti",)" + owner + R"(,{"download":true},false,null,"r5","c1")";
  auto share = json::read_text<SharedFolder>(eight + "]");
  ASSERT_TRUE(share) << share.error().message;
  SharedFolder expected = base_share();
  expected.permissions.download = true;
  expected.read_only = false;
  expected.root_id = NodeId("r5");
  EXPECT_EQ(*share, expected);

  auto eleven = json::read_text<SharedFolder>(eight + R"(,"https://x.example.it",10,2])");
  ASSERT_TRUE(eleven) << eleven.error().message;
  // Builds on the expected value above, because the first eight elements are the same; only the
  // three tolerant ones are new.
  expected.web_url = "https://x.example.it";
  expected.size_bytes = 10;
  expected.file_count = 2;
  EXPECT_EQ(*eleven, expected);

  // A short array is reported at the first required element it lacks.
  struct Row {
    std::string text;
    const char* message;
  };
  // The length in the message is the position of the missing element, not always the number of
  // elements given. With three elements, positions 3 to 6 take their defaults and the cursor at
  // position 7 is the first one required, so the message says 7. In the row with five elements,
  // the null for read_only is reported before the missing cursor is reached.
  const Row rows[] = {
      {R"(["s1","Progetti"])", "invalid length 2, expected struct SharedFolder with 11 elements"},
      {R"(["s1","Progetti",)" + owner + "]",
       "invalid length 7, expected struct SharedFolder with 11 elements"},
      {R"(["s1","Progetti",)" + owner + R"(,{},true,null,"r5"])",
       "invalid length 7, expected struct SharedFolder with 11 elements"},
      // The elements present are still read first.
      {R"(["s1","Progetti",)" + owner + R"(,{},null])", "invalid type: null, expected a boolean"},
      {eight + R"(,null,null,null,null])", "invalid length 12, expected fewer elements in array"},
  };
  for (const Row& row : rows) {
    auto short_share = json::read_text<SharedFolder>(row.text);
    ASSERT_FALSE(short_share) << row.text;
    EXPECT_EQ(short_share.error().message, row.message) << row.text;
  }
}

TEST(SharedList, OneBadShareFailsTheList) {
  struct Good {
    std::string text;
    std::size_t shares;
  };
  // Keys are matched by case, so "Shared" is an unknown key and its share is dropped without an
  // error. [] leaves out the only element and takes the default, while [[]] gives an empty list
  // explicitly.
  const Good good[] = {
      {"{}", 0},
      {R"({"shared":[]})", 0},
      {R"({"Shared":[)" + share_with("") + "]}", 0},
      {R"({"shared":[)" + share_with("") + "," + share_with("") + "]}", 2},
      {"[]", 0},
      {"[[]]", 0},
  };
  for (const Good& row : good) {
    auto list = json::read_text<SharedList>(row.text);
    ASSERT_TRUE(list) << row.text << ": " << list.error().message;
    EXPECT_EQ(list->shared.size(), row.shares) << row.text;
  }

  struct Bad {
    std::string text;
    const char* message;
  };
  // In the first row the first share is complete and the second lacks its cursor, yet no list
  // comes back. Null is not taken as an empty list: the default applies only when the key is
  // missing.
  const Bad bad[] = {
      {R"({"shared":[)" + share_with("") +
           R"(,{"id":"s2","name":"P","owner":{"id":"u","display_name":"A"}}]})",
       "missing field `cursor`"},
      {R"({"shared":[)" + share_with(R"("read_only":null)") + "]}",
       "invalid type: null, expected a boolean"},
      {R"({"shared":null})", "invalid type: null, expected a sequence"},
      {R"({"shared":[],"shared":[]})", "duplicate field `shared`"},
      {"[[],1]", "invalid length 2, expected fewer elements in array"},
      {R"("shared")", R"(invalid type: string "shared", expected struct SharedList)"},
  };
  for (const Bad& row : bad) {
    auto list = json::read_text<SharedList>(row.text);
    ASSERT_FALSE(list) << row.text;
    EXPECT_EQ(list.error().message, row.message) << row.text;
  }
}

}  // namespace
}  // namespace corvessa::protocol
