/*
 * Checks the UTF-8 functions against one table of byte strings and their expected decodings. The
 * first two tests run the whole table, one through the text-level functions and one by stepping
 * `decode_next` by hand. The other two cover what the table does not: encoding values that are no
 * scalars, and cutting a text by scalar count.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvessa::base::utf8 {
namespace {

struct DecodeCase {
  std::string_view name;
  std::string_view bytes;
  std::u32string decoded;  // U+FFFD for each maximal ill-formed subpart
};

// Built on first use and shared by the tests. The views point at string literals, which outlive
// them; the NUL case gives its length, because a view made from a plain literal would stop at the
// first zero byte.
const std::vector<DecodeCase>& decode_cases() {
  static const std::vector<DecodeCase> cases = {
      {"empty", "", U""},
      {"ascii", "a/b", U"a/b"},
      {"two_byte", "\xC3\xA9", U"\u00E9"},
      {"three_byte", "\xE2\x82\xAC", U"\u20AC"},
      {"four_byte", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"largest_scalar", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"last_before_surrogates", "\xED\x9F\xBF", U"\uD7FF"},
      {"first_after_surrogates", "\xEE\x80\x80", U"\uE000"},
      {"nul", std::string_view("\0", 1), std::u32string(1, U'\0')},
      {"literal_replacement", "\xEF\xBF\xBD", U"\uFFFD"},
      // Overlong forms: C0 and C1 never start a sequence; E0 and F0 need a
      // high enough second byte, so the lead alone is the subpart.
      {"overlong_slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong_nul", "\xC1\x80", U"\uFFFD\uFFFD"},
      {"overlong_three", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong_four", "\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate_high", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate_low", "\xED\xBF\xBF", U"\uFFFD\uFFFD\uFFFD"},
      {"past_max", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead_f5", "\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead_ff", "\xFF", U"\uFFFD"},
      {"lone_continuation", "a\x80z", U"a\uFFFDz"},
      // A truncated but otherwise valid prefix is one subpart.
      {"truncated_two_at_end", "a\xC3", U"a\uFFFD"},
      {"truncated_three_at_end", "\xE2\x82", U"\uFFFD"},
      {"truncated_four_at_end", "\xF0\x9F\x98", U"\uFFFD"},
      {"truncated_then_ascii", "\xF0\x9F\x98z", U"\uFFFDz"},
      {"truncated_then_lead", "\xE2\x82\xC3\xA9", U"\uFFFD\u00E9"},
      {"truncated_twice", "\xE2\x82\xE2\x82", U"\uFFFD\uFFFD"},
      // The example of the Unicode standard (U+FFFD substitution of maximal
      // subparts, table 3-8).
      {"standard_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  return cases;
}

TEST(Utf8, DecodesByMaximalSubparts) {
  for (const DecodeCase& c : decode_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.decoded);
    EXPECT_EQ(scalar_count(c.bytes), c.decoded.size());
    // A text is valid exactly when decoding and encoding again give back its bytes. A lone FF
    // comes back as EF BF BD and so is invalid, while a literal EF BF BD comes back unchanged.
    EXPECT_EQ(is_valid(c.bytes), encode(c.decoded) == c.bytes);
    EXPECT_EQ(to_valid(c.bytes), encode(c.decoded));
    // Repairing must also hold for the output: the inserted replacements are themselves
    // well-formed.
    EXPECT_TRUE(is_valid(to_valid(c.bytes)));
  }
}

TEST(Utf8, DecodeNextConsumesEveryByteOnce) {
  for (const DecodeCase& c : decode_cases()) {
    SCOPED_TRACE(c.name);
    std::size_t pos = 0;
    std::size_t steps = 0;
    while (pos < c.bytes.size()) {
      const std::size_t before = pos;
      decode_next(c.bytes, pos);
      // An assertion, not an expectation: a call that failed to advance would otherwise loop here
      // for good.
      ASSERT_GT(pos, before);
      ASSERT_LE(pos, c.bytes.size());
      ++steps;
    }
    // One step for each expected scalar, so no subpart is split or merged with its neighbour.
    EXPECT_EQ(steps, c.decoded.size());
  }
}

TEST(Utf8, AppendReplacesNonScalars) {
  EXPECT_EQ(encode(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::string out;
  // The first surrogate, then the first value past U+10FFFF; each must come out as EF BF BD.
  append(out, 0xD800);
  append(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, PrefixScalarsNeverSplitsASequence) {
  // Five scalars in eleven bytes: one of one byte, one of two, one of four, the truncated pair and
  // the final z.
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82z";
  EXPECT_EQ(prefix_scalars(text, 0), "");
  EXPECT_EQ(prefix_scalars(text, 1), "a");
  EXPECT_EQ(prefix_scalars(text, 2), "a\xC3\xA9");
  EXPECT_EQ(prefix_scalars(text, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
  // The truncated E2 82 counts as one scalar.
  EXPECT_EQ(prefix_scalars(text, 4), "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82");
  // A count equal to the number of scalars, or beyond it, gives the whole text.
  EXPECT_EQ(prefix_scalars(text, 5), text);
  EXPECT_EQ(prefix_scalars(text, 100), text);
}

}  // namespace
}  // namespace corvessa::base::utf8
