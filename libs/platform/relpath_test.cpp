/*
 * Pins down how paths are parsed, printed, derived, compared and ordered, and how quoted text
 * looks in debug output. Inputs come either through parse, which splits text, or through path_of,
 * which takes the components as they are. Tables of cases stream the failing input where the
 * values alone would not tell which row broke.
 */
#include "platform/relpath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace corvessa::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Skips parse, so a test can build a component that text could not give, such as one holding a
// slash.
RelPath path_of(std::vector<std::string> components) { return RelPath(std::move(components)); }

TEST(RelPathTest, ParseSplitsAtSlashesAndDropsEmptyPieces) {
  const struct {
    std::string_view text;
    std::vector<std::string> components;
  } cases[] = {
      {"", {}},
      {"/", {}},
      {"//", {}},
      {"a", {"a"}},
      {"a//b/", {"a", "b"}},
      {"/a/b", {"a", "b"}},
      {"a/./b", {"a", ".", "b"}},
      {"a/../b", {"a", "..", "b"}},
      {" a /b ", {" a ", "b "}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(RelPath::parse(c.text).components(), ElementsAreArray(c.components)) << c.text;
  }
}

TEST(RelPathTest, TextFormJoinsWithSlash) {
  EXPECT_EQ(RelPath().as_string(), "");
  EXPECT_EQ(RelPath::parse("/a//b/c/").as_string(), "a/b/c");
  EXPECT_EQ(RelPath::parse("a").join("b").join("c d").as_string(), "a/b/c d");
}

TEST(RelPathTest, ParentAndWithName) {
  EXPECT_EQ(RelPath().parent(), std::nullopt);
  // One level down the parent is the root, a real path, and not the nullopt that the root itself
  // gives.
  EXPECT_EQ(path_of({"a"}).parent(), RelPath());
  EXPECT_EQ(path_of({"a", "b", "c"}).parent(), path_of({"a", "b"}));
  EXPECT_EQ(RelPath().with_name("x"), RelPath());
  EXPECT_EQ(path_of({"a", "b"}).with_name("x"), path_of({"a", "x"}));
}

TEST(RelPathTest, OperationsLeaveTheReceiverUnchanged) {
  const RelPath path = path_of({"a", "b"});
  (void)path.join("c");
  (void)path.with_name("x");
  (void)path.parent();
  EXPECT_EQ(path, path_of({"a", "b"}));
}

// The comparison goes by whole components, not by text: "a" begins "ab" but is no ancestor of it.
TEST(RelPathTest, IsAncestorOfIsAStrictComponentPrefix) {
  const struct {
    RelPath ancestor;
    RelPath other;
    bool expected;
  } cases[] = {
      {path_of({"a"}), path_of({"a", "b"}), true},  {path_of({"a"}), path_of({"a", "b", "c"}), true},
      {RelPath(), path_of({"a"}), true},      {path_of({"a"}), path_of({"a"}), false},
      {path_of({"a"}), path_of({"ab"}), false},     {path_of({"a"}), path_of({"ab", "c"}), false},
      {RelPath(), RelPath(), false},    {path_of({"a", "b"}), path_of({"a"}), false},
      {path_of({"b"}), path_of({"a", "b"}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ancestor.is_ancestor_of(c.other), c.expected) << c.ancestor << " " << c.other;
  }
}

TEST(RelPathTest, OrdersComponentByComponentAsBytes) {
  // A folder sorts right before what lies beneath it; bytes, not letters; and
  // bytes are unsigned, so "é" (0xC3...) sorts after "z".
  const std::vector<RelPath> sorted = {
      RelPath(),     path_of({"B"}),  path_of({"a"}), path_of({"a", "b"}), path_of({"a", "b", "c"}),
      path_of({"a", "c"}), path_of({"a!"}), path_of({"b"}), path_of({"z"}),      path_of({"\xC3\xA9"}),
  };
  // Reversed and then rotated by 3, the ten paths start at "a!", run down to the root and end with
  // the three greatest, so the input is neither sorted nor simply backwards.
  std::vector<RelPath> shuffled(sorted.rbegin(), sorted.rend());
  std::rotate(shuffled.begin(), shuffled.begin() + 3, shuffled.end());
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, sorted);
  EXPECT_LT(path_of({"a"}), path_of({"a", "b"}));
  // As joined text "a!" would come before "a/b", since '!' is 0x21 and '/' is 0x2F. By components
  // "a" is compared with "a!" first, and the shorter one wins, so everything beneath "a" stays
  // together.
  EXPECT_LT(path_of({"a", "b"}), path_of({"a!"}));
  EXPECT_LT(path_of({"a!"}), path_of({"b"}));
  EXPECT_LT(path_of({"B"}), path_of({"a"}));
}

TEST(RelPathTest, EqualityIsByteForByte) {
  EXPECT_EQ(RelPath::parse("a/b"), path_of({"a", "b"}));
  // Both print as a/b, yet the first is a single component with a slash in it. Equality looks at
  // the components and not at the text form.
  EXPECT_NE(path_of({"a/b"}), path_of({"a", "b"}));
  // Composed and decomposed é are different components here.
  EXPECT_NE(path_of({"\xC3\xA9"}), path_of({"e\xCC\x81"}));
}

TEST(RelPathTest, DebugFormIsTheQuotedText) {
  std::ostringstream out;
  out << path_of({"a", "b"});
  EXPECT_EQ(out.str(), "\"a/b\"");
}

TEST(RelPathTest, QuotedEscapesWhatWouldNotPrintPlainly) {
  // Printable UTF-8 passes through, control characters become escapes, and a byte that is not
  // valid UTF-8 shows as \xff. The last row is a genuine U+FFFD, which stays as it is and so
  // cannot be mistaken for a bad byte. The NUL row gives its length, 5, because a view made from
  // the bare literal would end at the NUL.
  const struct {
    std::string_view text;
    std::string_view quoted;
  } cases[] = {
      {"", R"("")"},
      {"..", R"("..")"},
      {"caff\xC3\xA8", "\"caff\xC3\xA8\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\there\nnl\r", R"("tab\there\nnl\r")"},
      {std::string_view("nul\0x", 5), R"("nul\0x")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"c1\xC2\x85", R"("c1\u{85}")"},
      {"bad\xFFutf8", R"("bad\xffutf8")"},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.text), c.quoted);
}

}  // namespace
}  // namespace corvessa::platform
