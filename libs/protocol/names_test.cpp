#include "protocol/names.h"

#include <gtest/gtest.h>

#include <string>

namespace corvessa::protocol {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kEAcute = "\xC3\xA9";        // é, one code point
const std::string kEDecomposed = "e\xCC\x81";  // e + U+0301
const std::string kEAcuteUpper = "\xC3\x89";   // É

TEST(ServerFormTest, IsNfcAndNothingElse) {
  const struct {
    std::string name, form;
  } cases[] = {
      {kEDecomposed, kEAcute},
      {kEAcute, kEAcute},
      {"  Report.PDF. ", "  Report.PDF. "},
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // conjoining jamo -> Hangul syllable
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(server_form(c.name), c.form) << c.name;
}

TEST(SameOnServerTest, EqualNfcFormsAndCaseMatters) {
  EXPECT_TRUE(same_on_server(kEDecomposed, kEAcute));
  EXPECT_TRUE(same_on_server("a", "a"));
  EXPECT_FALSE(same_on_server("Report.pdf", "report.pdf"));
  EXPECT_FALSE(same_on_server(kEAcute, "e"));
  EXPECT_FALSE(same_on_server("a ", "a"));
}

TEST(CollationKeyTest, FoldedAndUnfolded) {
  const struct {
    std::string name;
    bool fold;
    std::string key;
  } cases[] = {
      {kEAcuteUpper + "t" + kEAcute + ".txt", true, "ete.txt"},
      {"ete.TXT", true, "ete.txt"},
      {kEDecomposed + "t" + kEDecomposed + ".txt", true, "ete.txt"},
      {"Stra\xC3\x9F"
       "e",
       true,
       "stra\xC3\x9F"
       "e"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", true,
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},                // ΟΔΟΣ -> οδοσ
      {"\xC4\xB0", true, "i"},                             // İ -> i
      {"\xEA\xB0\x80", true, "\xE1\x84\x80\xE1\x85\xA1"},  // Hangul stays decomposed
      {"\xE2\x84\xAA", true, "k"},                         // Kelvin sign
      {kEAcuteUpper + "t" + kEAcute + ".txt", false, kEAcuteUpper + "t" + kEAcute + ".txt"},
      {kEDecomposed, false, kEAcute},
  };
  for (const auto& c : cases) EXPECT_EQ(collation_key(c.name, c.fold), c.key) << c.name;

  EXPECT_NE(collation_key(kEAcuteUpper + "t" + kEAcute + ".txt", false),
            collation_key(kEAcute + "t" + kEAcute + ".txt", false));
  EXPECT_EQ(collation_key(kEAcuteUpper + "t" + kEAcute + ".txt", true),
            collation_key(kEAcute + "t" + kEAcute + ".txt", true));
}

// ASCII names take a short path: every ASCII character keys as it does
// beside a non-ASCII one, which goes the whole way.
TEST(CollationKeyTest, AsciiAgreesWithTheFullPath) {
  for (const bool fold : {false, true}) {
    const std::string tail_key = collation_key(kEAcute, fold);
    for (int c = 0; c < 0x80; ++c) {
      const std::string name = std::string(1, static_cast<char>(c)) + "Xy";
      SCOPED_TRACE(::testing::Message() << c << " fold " << fold);
      EXPECT_EQ(collation_key(name + kEAcute, fold), collation_key(name, fold) + tail_key);
      EXPECT_EQ(server_accepts_name(name), server_accepts_name(name + kEAcute));
      EXPECT_FALSE(same_on_server(name, name + "z"));
      EXPECT_TRUE(same_on_server(name + kEDecomposed, name + kEAcute));
    }
  }
  EXPECT_EQ(collation_key("Report-01.PDF", true), "report-01.pdf");
  EXPECT_EQ(collation_key("Report-01.PDF", false), "Report-01.PDF");
}

TEST(ServerAcceptsNameTest, Table) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"", false},
      {" ", false},
      {"   ", false},
      {".", false},
      {"..", false},
      {" ..", true},
      {".. ", true},
      {"...", true},
      {"a.", true},
      {" a ", true},
      {"con", true},
      {"a:b*c?<>|\"", true},
      {"a/b", false},
      {"a\\b", false},
      {"tab\there", false},
      {std::string("nul\0", 4), false},
      {"\x1F", false},
      {"del\x7F", false},
      {"nel\xC2\x85", false},
      {"c1\xC2\x9F", false},
      {"nbsp\xC2\xA0", true},
      {"\xC2\xA0", true},
      {repeat("n", 255), true},
      {repeat("n", 256), false},
      {repeat("\xF0\x9F\x98\x80", 200), true},
      {repeat("\xF0\x9F\x98\x80", 255), true},
      {repeat("\xF0\x9F\x98\x80", 256), false},
      // 256 code points whose NFC form has 255.
      {repeat("n", 254) + kEDecomposed, true},
      {repeat("n", 255) + kEDecomposed, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_accepts_name(c.name), c.accepted) << c.name.size() << " " << c.name;
  }
}

}  // namespace
}  // namespace corvessa::protocol
