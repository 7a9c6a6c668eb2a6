/*
 * Tests the text form of the guard's signs from both sides: the exact output of the writer, round
 * trips through the parser, and handwritten texts with malformed or unusual lines. The round trips
 * use keys with tabs, line breaks and backslashes, the characters the format itself gives a
 * meaning.
 */
#include "engine/exec/guard_seen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::engine::exec {
namespace {

TEST(GuardSeen, WritesOneLinePerEntryInKeyOrder) {
  // The keys are listed out of order on purpose: the map sorts them, so "a" is written first.
  const SeenMap seen = {{"b\tx", {'M', 7}}, {"a", {'R', 12}}};
  EXPECT_EQ(guard_seen_text(seen), "R\t12\ta\nM\t7\tb\\tx");
  EXPECT_EQ(guard_seen_text({}), "");
}

TEST(GuardSeen, ReadsBackWhatItWrote) {
  // The times cover both ends of the range, 0 and the largest 64-bit value.
  const SeenMap seen = {{"docs/a.txt", {'S', 0}},
                        {"k\twith tab", {'C', 18446744073709551615u}},
                        {"M:a\n\r\\n.txt", {'M', 3}}};
  EXPECT_EQ(guard_seen_parse(guard_seen_text(seen)), seen);
}

TEST(GuardSeen, SkipsMalformedLinesAndKeepsTheRest) {
  struct Case {
    std::string name;
    std::string text;
    SeenMap expected;
  };
  const std::vector<Case> cases = {
      {"empty text", "", {}},
      {"no second tab", "M\t5\n", {}},
      {"empty kind", "\t5\tk", {}},
      {"time not a number", "M\tfive\tk\nR\t1\tok", {{"ok", {'R', 1}}}},
      {"negative time", "M\t-1\tk", {}},
      {"time past 64 bits", "M\t18446744073709551616\tk", {}},
      {"leading plus accepted", "M\t+9\tk", {{"k", {'M', 9}}}},
      {"kind is the first character", "Mx\t3\tk", {{"k", {'M', 3}}}},
      {"carriage returns dropped", "M\t1\ta\r\nR\t2\tb", {{"a", {'M', 1}}, {"b", {'R', 2}}}},
      {"last line of a key wins", "M\t1\tk\nR\t2\tk", {{"k", {'R', 2}}}},
      {"empty key allowed", "A\t4\t", {{"", {'A', 4}}}},
      {"escapes undone", "M\t1\ta\\tb\\nc\\\\d", {{"a\tb\nc\\d", {'M', 1}}}},
      {"unknown escape kept", "M\t1\ta\\qb\\", {{"a\\qb\\", {'M', 1}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(guard_seen_parse(c.text), c.expected) << c.name;
}

// A name with a line break and a tab cannot plant a line of its own.
TEST(GuardSeen, AKeyWithLineBreaksStaysOneEntry) {
  // Written unescaped, this key would read back as two entries, the second of kind 'A' with the
  // key "R:planted".
  const SeenMap seen = {{"M:x\nA\t99999999\tR:planted", {'M', 5}}};
  EXPECT_EQ(guard_seen_parse(guard_seen_text(seen)), seen);
}

}  // namespace
}  // namespace corvessa::engine::exec
