/*
 * Pins the exact text that lists are stored as, and the tolerance of the reader, which takes any
 * layout of a string array and gives an empty list for everything else.
 */
#include "engine/model/columns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::engine::model {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TextListTest, WritesCompactlyAndReadsBack) {
  // Covers the empty string, quotes, a backslash, a tab and a control byte, which must be escaped,
  // and accented letters, which stay as they are.
  const std::vector<std::string> texts = {"a b",       "",    "\"q\"", "back\\slash",
                                          "tab\there", "é/ü", "\x01"};
  const std::string written = text_list_write(texts);
  EXPECT_EQ(written, R"(["a b","","\"q\"","back\\slash","tab\there","é/ü","\u0001"])");
  EXPECT_EQ(text_list_parse(written), texts);
  EXPECT_EQ(text_list_write({}), "[]");
}

TEST(TextListTest, AnythingButAnArrayOfStringsReadsEmpty) {
  // One wrong element discards the whole list: ["a",1] gives nothing, not "a". The last text is a
  // valid array that is simply empty.
  for (const char* stored : {"", "non json", "null", "\"a\"", "{\"a\":\"b\"}", "[1]", "[\"a\",1]",
                             "[\"a\",null]", "[[\"a\"]]", "[\"a\"] x", "[\"a\"", "[]"}) {
    SCOPED_TRACE(stored);
    EXPECT_THAT(text_list_parse(stored), IsEmpty());
  }
}

TEST(TextListTest, AcceptsAnyJsonLayoutOfAnArray) {
  EXPECT_THAT(text_list_parse(" [ \"a\" ,\n\"b\" ] "), ElementsAre("a", "b"));
  EXPECT_THAT(text_list_parse(R"(["\u00e9"])"), ElementsAre("é"));
}

}  // namespace
}  // namespace corvessa::engine::model
