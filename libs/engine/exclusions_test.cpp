/*
 * Checks how patterns are cleaned, how they are compiled together with a prefix, and which paths
 * they exclude. The matching tests are tables passed to one helper, which builds the rules afresh
 * for each row and queries them once. Rows that must not match stand beside those that must, so
 * that a rule made too broad fails as surely as one made too narrow.
 */
#include "engine/exclusions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "platform/relpath.h"

namespace corvessa::engine {
namespace {

using platform::RelPath;
using protection::normalize_pattern;
using ::testing::ElementsAre;

TEST(NormalizePattern, Table) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> normalized;
  };
  // Only "./" at the very start is stripped, which is why "././/a" is reduced to "a" while "/./a"
  // keeps a "." part and is refused. A name such as "..." is an ordinary part, and "?" is accepted
  // because only patterns made wholly of stars are refused.
  const std::vector<Case> cases = {
      {" ./Build/Out/ ", "Build/Out/"},
      {" .\\Build\\Out\\ ", "Build/Out/"},
      {"\u00A0\tBuild\u3000", "Build"},  // Unicode white space, not only ASCII
      {"/docs", "docs"},
      {"a//b/", "a/b/"},
      {"a\\\\b", "a/b"},
      {"././a", "a"},
      {"././/a", "a"},
      {"*.tmp", "*.tmp"},
      {"*/x", "*/x"},
      {"*/", std::nullopt},
      {"?", "?"},
      {"a/*", "a/*"},
      {"x/", "x/"},
      {"x//", "x/"},
      {"x\\", "x/"},
      {".hidden", ".hidden"},
      {"a.", "a."},
      {"...", "..."},
      {"Caf\u00E9", "Caf\u00E9"},  // case is kept
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"./", std::nullopt},
      {"/", std::nullopt},
      {"\\", std::nullopt},
      {"*", std::nullopt},
      {"**", std::nullopt},
      {"*/**", std::nullopt},
      {"/*/", std::nullopt},
      {"a/../b", std::nullopt},
      {"..", std::nullopt},
      {"a/.", std::nullopt},
      {"./.", std::nullopt},
      {"/./a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << '"');
    const std::optional<std::string> got = normalize_pattern(c.text);
    // Both optionals are dereferenced below, so a mismatch in presence has to end the test here.
    ASSERT_EQ(got.has_value(), c.normalized.has_value()) << got.value_or("(none)");
    if (got) {
      EXPECT_EQ(*got, *c.normalized);
    }
  }
}

TEST(Exclusions, CompilesUsablePatternsLowerCased) {
  // Five patterns go in and three come out: "*" and "a/../b" are dropped without an error, and the
  // others keep their order. The last one ends with a backslash, which marks it as folders only,
  // just like a slash.
  const Exclusions rules({"Node_Modules/", "*", " ./Docs/TMP ", "a/../b", "\u00C9T\u00C9\\"});
  EXPECT_THAT(rules.patterns(),
              ElementsAre(Pattern{.segments = {"node_modules"}, .dir_only = true},
                          Pattern{.segments = {"docs", "tmp"}, .dir_only = false},
                          Pattern{.segments = {"\u00E9t\u00E9"}, .dir_only = true}));
  EXPECT_TRUE(rules.prefix().empty());
}

TEST(Exclusions, PrefixIsSplitAndLowerCased) {
  const Exclusions rules = Exclusions({"x"}).with_prefix("/Spazi di lavoro//Alfa/");
  EXPECT_THAT(rules.prefix(), ElementsAre("spazi di lavoro", "alfa"));
  EXPECT_EQ(rules.patterns().size(), 1u);
  // with_prefix works on a copy and replaces the prefix instead of extending it, so an empty text
  // clears it.
  EXPECT_TRUE(rules.with_prefix("").prefix().empty());
}

// One query: is_dir describes the item at the end of the path, since the names above it count as
// folders in any case.
struct ExcludeCase {
  std::vector<std::string> patterns;
  std::string_view prefix;
  std::string_view path;
  bool is_dir;
  bool excluded;
};

// Uses EXPECT, so a failing row does not hide those after it; the trace tells which patterns,
// prefix and path were involved.
void check(const std::vector<ExcludeCase>& cases) {
  for (const ExcludeCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << ::testing::PrintToString(c.patterns) << " prefix \"" << c.prefix << "\" path \""
                 << c.path << "\"" << (c.is_dir ? " (folder)" : ""));
    const Exclusions rules = Exclusions(c.patterns).with_prefix(c.prefix);
    EXPECT_EQ(rules.excludes(RelPath::parse(c.path), c.is_dir), c.excluded);
  }
}

// A folders-only pattern skips a file of that name but still excludes what lies below such a
// folder. With "node_modules/" the file node_modules stays, while src/node_modules/x.js is
// excluded because its second name is not the last and so must be a folder.
TEST(Exclusions, OneSegmentMatchesAtAnyDepth) {
  check({
      {{"*.tmp"}, "", "a.tmp", false, true},
      {{"*.tmp"}, "", "deep/er/a.TMP", false, true},
      {{"*.tmp"}, "", "a.tmp.txt", false, false},
      {{"*.tmp"}, "", "x.tmp/inside.txt", false, true},  // below an excluded folder
      {{"Build"}, "", "src/build", true, true},
      {{"build"}, "", "src/BUILD/obj/a.o", false, true},
      {{"build"}, "", "src/builder", true, false},
      {{"node_modules/"}, "", "src/node_modules/x.js", false, true},
      {{"node_modules/"}, "", "node_modules", false, false},
      {{"node_modules/"}, "", "NODE_MODULES", true, true},
      {{"node_modules/"}, "", "a/node_modules", false, false},
      {{"x"}, "", "", true, false},  // the root itself
      {{}, "", "anything", false, false},
      {{"*", "**", "a/.."}, "", "anything", false, false},  // all refused
  });
}

TEST(Exclusions, SeveralSegmentsAreAnchoredAtTheRoot) {
  check({
      {{"docs/tmp"}, "", "docs/tmp/a.txt", false, true},
      {{"docs/tmp"}, "", "docs/tmp", true, true},
      {{"docs/tmp"}, "", "docs/tmp", false, true},
      {{"docs/tmp"}, "", "Docs/Tmp/sub/a.txt", false, true},
      {{"docs/tmp"}, "", "x/docs/tmp", true, false},
      {{"docs/tmp"}, "", "docs", true, false},
      {{"docs/tmp"}, "", "docs/tmpx", false, false},
      {{"docs/tmp/"}, "", "docs/tmp", false, false},
      {{"docs/tmp/"}, "", "docs/tmp", true, true},
      {{"docs/tmp/"}, "", "docs/tmp/a.txt", false, true},
      {{"/docs/tmp/"}, "", "docs/tmp/a.txt", false, true},
      {{"a/**/b"}, "", "a/x/b", false, true},
      {{"a/**/b"}, "", "a/x/b/c", false, true},
      {{"a/**/b"}, "", "a/b", false, false},
      {{"a/**/b"}, "", "a/x/y/b", false, false},
      {{"*/x"}, "", "q/x", false, true},
      {{"*/x"}, "", "x", false, false},
      {{"*/x"}, "", "q/r/x", false, false},
  });
}

// With a two-part prefix the first name of the path sits at depth 3, so the smallest anchored
// pattern that can match has three segments. "alfa/bozze" has two and is never compared.
TEST(Exclusions, PrefixPlacesThePerimeterBelowTheMainRoot) {
  const std::string_view alfa = "Spazi di lavoro/Alfa";
  check({
      {{"spazi di lavoro/alfa/bozze"}, alfa, "Bozze/a.txt", false, true},
      {{"spazi di lavoro/alfa/bozze"}, alfa, "Bozze", true, true},
      {{"spazi di lavoro/alfa/bozze"}, alfa, "x/Bozze", true, false},
      {{"spazi di lavoro/alfa/bozze"}, "", "Bozze/a.txt", false, false},
      {{"alfa/bozze"}, alfa, "Bozze/a.txt", false, false},
      {{"*/*/bozze"}, alfa, "bozze", true, true},
      // Patterns no longer than the prefix never match, not even the
      // perimeter's own folder, and one segment only meets the perimeter's
      // own names.
      {{"spazi di lavoro/alfa"}, alfa, "a.txt", false, false},
      {{"spazi di lavoro"}, alfa, "a.txt", false, false},
      {{"alfa"}, alfa, "a.txt", false, false},
      {{"alfa"}, alfa, "x/alfa", true, true},
      {{"*.tmp"}, alfa, "a.tmp", false, true},
  });
}

// Names are compared as lower-cased characters, without composing or decomposing accents. The
// pattern "?stanbul" has eight characters, but the lowered name has nine, because its first letter
// becomes two.
TEST(Exclusions, UnicodeCaseIsFoldedByTheFullLowerCaseMapping) {
  check({
      {{"\u00C9T\u00C9"}, "", "\u00E9t\u00E9", true, true},  // ÉTÉ, été
      {{"\u00E9t\u00E9"}, "", "\u00C9T\u00C9/x", false, true},
      {{"\u00E9t\u00E9"}, "", "e\u0301te\u0301", true, false},  // no normalisation
      {{"stra\u00DFe"}, "", "STRASSE", true, false},            // lower-casing, not folding
      {{"\u0130stanbul"}, "", "i\u0307stanbul", false, true},   // İ lowers to i + dot
      {{"\u0130stanbul"}, "", "istanbul", false, false},
      {{"?stanbul"}, "", "\u0130stanbul", false, false},         // two characters once lowered
      {{"\u212A*"}, "", "kelvin", false, true},                  // the Kelvin sign lowers to k
      {{"\u00E9t\u00E9/x"}, "\u00C9T\u00C9", "X", false, true},  // the prefix is folded too
  });
}

TEST(Exclusions, ManyPatternsAnyMatchWins) {
  // Each path expected to match is caught by a different pattern, so the position in the list must
  // not matter; the last two paths are near misses of "*.o" and "docs/tmp/".
  const Exclusions rules({"*.o", "docs/tmp/", "cache", "*.bak"});
  EXPECT_TRUE(rules.excludes(RelPath::parse("src/main.o"), false));
  EXPECT_TRUE(rules.excludes(RelPath::parse("docs/tmp/x"), false));
  EXPECT_TRUE(rules.excludes(RelPath::parse("a/b/Cache"), false));
  EXPECT_TRUE(rules.excludes(RelPath::parse("a/b.bak/c"), false));
  EXPECT_FALSE(rules.excludes(RelPath::parse("src/main.c"), false));
  EXPECT_FALSE(rules.excludes(RelPath::parse("docs/tmpx/y"), false));
}

// Without patterns the answer is no, whether or not a prefix is set.
TEST(Exclusions, DefaultExcludesNothing) {
  EXPECT_FALSE(Exclusions().excludes(RelPath::parse("a/b"), true));
  EXPECT_FALSE(Exclusions().with_prefix("a").excludes(RelPath::parse("b"), true));
}

}  // namespace
}  // namespace corvessa::engine
