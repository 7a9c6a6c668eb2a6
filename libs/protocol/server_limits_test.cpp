/*
 * Pins how the four server information structs read from JSON text, in object and in array form.
 * Each test passes text to read_text, which yields a filled struct or an error, and then checks
 * the value or just that reading failed. Three kinds of field behave differently here: a required
 * key must be there, a defaulted key may be missing but not null, and an optional key may be
 * missing or null. The tests share no state, so their order doesn't matter.
 */
#include "protocol/server_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

using base::json::read_text;

TEST(TrashLimitsRead, EmptyObjectTakesEveryDefault) {
  auto t = read_text<TrashLimits>("{}");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->list_endpoint, "/trash");
  EXPECT_EQ(t->restore_endpoint, "/trash/restore");
  EXPECT_EQ(t->page_max, 500u);
  EXPECT_EQ(t->restore_max_items, 100u);
  EXPECT_FALSE(t->permanent_delete);
  EXPECT_EQ(t->operation_id_header, std::nullopt);
  EXPECT_EQ(t->operation_id_ttl_s, std::nullopt);
  // Defaults on reading come from the member initialisers, so both sides would move together if an
  // initialiser changed. The literals above catch that case.
  EXPECT_EQ(*t, TrashLimits{});
  EXPECT_EQ(default_trash_list(), "/trash");
  EXPECT_EQ(default_trash_restore(), "/trash/restore");
}

TEST(TrashLimitsRead, MissingTakesTheDefaultWhileNullFails) {
  for (const char* key :
       {"list_endpoint", "restore_endpoint", "page_max", "restore_max_items", "permanent_delete"}) {
    // Builds an object with a single key, such as {"page_max":null}. The other fields may all be
    // missing, so a failure can come only from the null.
    const std::string text = std::string(R"({")") + key + R"(":null})";
    EXPECT_FALSE(read_text<TrashLimits>(text)) << text;
  }
  // These two are std::optional members, so null reads as nullopt and gives the same struct as
  // leaving the key out.
  for (const char* key : {"operation_id_header", "operation_id_ttl_s"}) {
    const std::string text = std::string(R"({")") + key + R"(":null})";
    auto t = read_text<TrashLimits>(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(*t, TrashLimits{}) << text;
  }
}

// Reading sets no narrower range than the type: page_max takes 0 and restore_max_items takes
// 4294967295, the largest uint32_t. The empty restore_endpoint stays empty, because a default
// replaces a missing key and not an empty value.
TEST(TrashLimitsRead, GivenValues) {
  auto t = read_text<TrashLimits>(
      R"({"list_endpoint":"/t","restore_endpoint":"","page_max":0,"restore_max_items":4294967295,
          "permanent_delete":true,"operation_id_header":"","operation_id_ttl_s":60})");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(*t, (TrashLimits{.list_endpoint = "/t",
                             .restore_endpoint = "",
                             .page_max = 0,
                             .restore_max_items = 4294967295u,
                             .permanent_delete = true,
                             .operation_id_header = "",
                             .operation_id_ttl_s = 60}));
  // An empty header name still counts as present.
  EXPECT_TRUE(t->operation_id_header.has_value());
}

// 4294967296 is one past the largest uint32_t and fails instead of wrapping to 0. 1.0 fails
// although it is whole, strings are not converted to numbers or booleans, and a repeated key fails
// even if each value would be valid alone. A bare string or number is neither the object form nor
// the array form.
TEST(TrashLimitsRead, WrongTypesAndRangesFail) {
  for (const char* text : {
           R"({"page_max":4294967296})",
           R"({"page_max":-1})",
           R"({"page_max":1.0})",
           R"({"page_max":"5"})",
           R"({"restore_max_items":true})",
           R"({"operation_id_ttl_s":4294967296})",
           R"({"permanent_delete":"false"})",
           R"({"list_endpoint":5})",
           R"({"operation_id_header":false})",
           R"({"page_max":1,"page_max":2})",
           R"("/trash")",
           "7",
       }) {
    EXPECT_FALSE(read_text<TrashLimits>(text)) << text;
  }
}

TEST(ServerLimitsRead, Depth) {
  struct Row {
    const char* text;
    bool reads;
    // Compared only for rows that read; in failing rows it is a filler.
    std::optional<std::uint32_t> depth;
  };
  // 0 must stay distinct from an absent value, which reads as nullopt. The array form goes by
  // position, so [12] sets the depth to 12. [] fails where {} reads: an optional field may lack
  // its key in an object, but not its element in an array.
  const Row rows[] = {
      {"{}", true, std::nullopt},
      {R"({"max_folder_depth":null})", true, std::nullopt},
      {R"({"max_folder_depth":0})", true, 0u},
      {R"({"max_folder_depth":12})", true, 12u},
      {"[12]", true, 12u},
      {"[]", false, std::nullopt},
      {R"({"max_folder_depth":-1})", false, std::nullopt},
      {R"({"max_folder_depth":4294967296})", false, std::nullopt},
      {R"({"max_folder_depth":"12"})", false, std::nullopt},
  };
  for (const Row& row : rows) {
    auto l = read_text<ServerLimits>(row.text);
    ASSERT_EQ(l.has_value(), row.reads) << row.text;
    if (l) {
      EXPECT_EQ(l->max_folder_depth, row.depth) << row.text;
    }
  }
}

TEST(DeleteInfoRead, DefaultsAndFailures) {
  auto d = read_text<DeleteInfo>("{}");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, DeleteInfo{});
  auto given = read_text<DeleteInfo>(
      R"({"recursive_default":true,"explicit_recursive_from_version":"1.20.0"})");
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, (DeleteInfo{true, "1.20.0"}));
  // 1 is not taken as true, and a null recursive_default does not fall back to false.
  for (const char* text : {R"({"recursive_default":null})", R"({"recursive_default":1})",
                           R"({"explicit_recursive_from_version":1})"}) {
    EXPECT_FALSE(read_text<DeleteInfo>(text)) << text;
  }
}

TEST(LegalUrlsRead, MandatoryAddressesAndOptionalAcceptance) {
  auto l =
      read_text<LegalUrls>(R"({"terms":"t","privacy":"p","cookies":"c","acceptable_use":"a"})");
  ASSERT_TRUE(l);
  // Addresses are kept as received; they are checked where they are used.
  EXPECT_EQ(*l, (LegalUrls{"t", "p", "c", "a", std::nullopt}));
  // In order: acceptable_use missing, cookies null, a number for acceptance, a number for terms.
  // The third shows that an optional field still rejects a wrong type.
  for (const char* text : {
           R"({"terms":"t","privacy":"p","cookies":"c"})",
           R"({"terms":"t","privacy":"p","cookies":null,"acceptable_use":"a"})",
           R"({"terms":"t","privacy":"p","cookies":"c","acceptable_use":"a","acceptance":3})",
           R"({"terms":1,"privacy":"p","cookies":"c","acceptable_use":"a"})",
       }) {
    EXPECT_FALSE(read_text<LegalUrls>(text)) << text;
  }
}

// Every instantiation has the same signature, so one table can hold readers for different structs
// as plain function pointers.
template <class T>
bool reads(std::string_view text) {
  return read_text<T>(text).has_value();
}

// Trailing fields with a default may be left off; optional ones must be
// there, as null.
TEST(ServerSectionsArrayForm, MinimumLengths) {
  struct Row {
    bool (*read)(std::string_view);
    const char* text;
    bool reads;
  };
  // LegalUrls has five fields, so four elements lack acceptance and six are one too many.
  // TrashLimits has seven, and both six and eight fail. Its last two are optional and need an
  // element, so the defaulted fields before them cannot be left off either.
  const Row rows[] = {
      {reads<LegalUrls>, R"(["t","p","c","a",null])", true},
      {reads<LegalUrls>, R"(["t","p","c","a"])", false},
      {reads<LegalUrls>, R"(["t","p","c","a",null,null])", false},
      {reads<DeleteInfo>, R"([false,null])", true},
      {reads<DeleteInfo>, R"([false])", false},
      {reads<TrashLimits>, R"(["/t","/r",1,2,false,null,null])", true},
      {reads<TrashLimits>, R"(["/t","/r",1,2,false,null])", false},
      {reads<TrashLimits>, R"(["/t","/r",1,2,false,null,null,null])", false},
  };
  for (const Row& row : rows) EXPECT_EQ(row.read(row.text), row.reads) << row.text;
}

}  // namespace
}  // namespace corvessa::protocol
