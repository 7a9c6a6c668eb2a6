/*
 * Checks how the id and text types print, sort, hash and pass through JSON. The tests share no
 * state; each builds its values from literals or JSON text. The common rule is that the text stays
 * as given, with no trimming or case folding.
 */
#include "protocol/ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

TEST(Ids, DebugText) {
  struct Row {
    std::string debug;
    const char* expected;
  };
  // Control characters are escaped, U+0085 included, while é and the emoji stay readable; the lone
  // byte 0xFF, which is not UTF-8, becomes \xff. The explicit length 3 keeps the leading NUL, at
  // which a plain C string would end.
  const Row rows[] = {
      {debug_text(NodeId("42")), R"(NodeId("42"))"},
      {debug_text(Revision("r-7")), R"(Revision("r-7"))"},
      {debug_text(Cursor("c1")), R"(Cursor("c1"))"},
      {debug_text(UploadId("")), R"(UploadId(""))"},
      {debug_text(Timestamp("1970-01-01T00:00:00Z")), R"(Timestamp("1970-01-01T00:00:00Z"))"},
      {debug_text(NodeId("a\"b\\c\nd\re\tf")), R"(NodeId("a\"b\\c\nd\re\tf"))"},
      {debug_text(NodeId(std::string("\0\x01\x7f", 3))), R"(NodeId("\0\u{1}\u{7f}"))"},
      {debug_text(NodeId("\xC2\x85 é 😀")), R"(NodeId("\u{85} é 😀"))"},
      {debug_text(NodeId("a\xff"
                         "b")),
       R"(NodeId("a\xffb"))"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.debug, row.expected);
}

TEST(Ids, RootSentinel) { EXPECT_EQ(root_sentinel().text(), "0"); }

TEST(Ids, OrderByBytes) {
  // "é" starts with byte 0xC3, which sorts after every ASCII byte.
  const std::set<NodeId> ids{NodeId("é"), NodeId("b"), NodeId("10"),
                             NodeId("B"), NodeId("a"), NodeId("9")};
  std::vector<std::string> texts;
  for (const NodeId& id : ids) texts.push_back(id.text());
  // "10" precedes "9" because the byte '1' is less than '9'; numeric value plays no part.
  EXPECT_EQ(texts, (std::vector<std::string>{"10", "9", "B", "a", "b", "é"}));
}

TEST(Ids, KeysOfUnorderedMaps) {
  std::unordered_map<NodeId, int> map;
  map[NodeId("a")] = 1;
  // A separately built key with equal text must find the same entry, so 1 + 1 gives 2.
  map[NodeId("a")] += 1;
  map[NodeId("A")] = 5;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(NodeId("a")), 2);
}

TEST(Ids, JsonIsTheTextUnchanged) {
  auto id = base::json::read_text<NodeId>(R"(" Ab\u00e9 ")");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->text(), " Abé ");
  // The é read from an escape is written back as the character itself.
  EXPECT_EQ(base::json::write_compact(base::json::to_value(*id)), "\" Abé \"");
  EXPECT_EQ(base::json::write_compact(base::json::to_value(std::optional<Revision>())), "null");
  EXPECT_EQ(base::json::read_text<Timestamp>("5").error().message,
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(base::json::read_text<UploadId>("null").error().message,
            "invalid type: null, expected a string");
}

}  // namespace
}  // namespace corvessa::protocol
