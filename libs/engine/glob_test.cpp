#include "engine/glob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::engine::protection {
namespace {

TEST(Glob, Table) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*", "", true},
      {"?", "", false},
      {"", "", true},
      {"", "a", false},
      {"**", "", true},
      {"a*b?c", "axxbyc", true},
      {"a*b?c", "abyc", true},
      {"a*b?c", "abc", false},
      {"*.tmp", "x.tmp", true},
      {"*.tmp", ".tmp", true},
      {"*.tmp", "x.tmp.bak", false},
      {"*.TXT", "a.txt", false},
      {"build", "build", true},
      {"build", "build2", false},
      {"build", "buil", false},
      {"b*d", "bd", true},
      {"*a", "ba", true},
      {"*a", "ab", false},
      {"a*", "a", true},
      {"*x*", "abxcd", true},
      {"*x*", "abcd", false},
      {"a*c*e", "abcde", true},
      {"a*c*e", "acebd", false},
      // Backtracking past a partial match of the text after "*".
      {"*aab", "aaab", true},
      {"*ab*ab", "abxabyab", true},
      {"*.tmp", "a.b.tmp", true},
      {"*.", "a.b.", true},
      {"*b", "aaa", false},
      {"*x*y", "xaxby", true},
      {"*x*y", "xaxbyc", false},
      {"a*b*c", "abbbc", true},
      {"*x?", "x\u00E9", true},
      {"*.?", "\u00E9.\u00E9", true},
      // A "*" or "?" in the name is an ordinary character to the pattern.
      {"*a", "*xa", true},
      {"a*", "a*", true},
      {"?b", "?b", true},
      {"a?c", "a*c", true},
      // Characters, not bytes: "?" takes one whole scalar value.
      {"?", "\u00E9", true},  // é
      {"??", "\u00E9", false},
      {"?", "\U0001F600", true},  // an emoji of four bytes
      {"a?c", "a\u20ACc", true},  // €
      {"*\u00E9", "caf\u00E9", true},
      {"*?\u00E9", "\u00E9\u00E9", true},
      {"\u00E9", "e\u0301", false},  // no normalisation here
      {"*\u20AC", "\u20AC\u20AC", true},
      {"\u00C9t\u00E9", "\u00E9t\u00E9", false},  // case is compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.pattern << "\" vs \"" << c.name << '"');
    EXPECT_EQ(glob(c.pattern, c.name), c.matches);
  }
}

TEST(Glob, IllFormedNamesMatchByTheirBytes) {
  // A lone continuation byte and a truncated sequence are one character each,
  // distinct from each other and from U+FFFD.
  const std::string lone = "a\x80";
  const std::string truncated = "a\xE2\x82";
  EXPECT_TRUE(glob("a?", lone));
  EXPECT_TRUE(glob("a?", truncated));
  EXPECT_TRUE(glob(lone, lone));
  EXPECT_FALSE(glob(lone, truncated));
  EXPECT_FALSE(glob("a\uFFFD", lone));
  // The truncated "€" prefix is not the start of a whole "€".
  EXPECT_FALSE(glob(truncated + "*", "a\u20AC"));
  EXPECT_TRUE(glob("*\u20AC", "\xE2\x82\u20AC"));
}

TEST(Glob, PathologicalPatternsFinishQuickly) {
  // A naive recursive matcher takes exponential time here.
  const std::string run(20000, 'a');
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "a*";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(glob("a*a*a*a*a*b", run));
  EXPECT_TRUE(glob("a*a*a*a*a*a", run));
  EXPECT_FALSE(glob(stars + "b", run));
  EXPECT_TRUE(glob(stars, run));
  EXPECT_FALSE(glob(stars + "?b", run));
  EXPECT_FALSE(glob("*" + std::string(100, '?') + "b", run));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

}  // namespace
}  // namespace corvessa::engine::protection
