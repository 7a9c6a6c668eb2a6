#include "base/unicode.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <clocale>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::base::unicode {
namespace {

TEST(Unicode, Normalisation) {
  struct Case {
    std::string_view composed;
    std::string_view decomposed;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain.txt", "plain.txt"},
      {"\u00E9t\u00E9", "e\u0301te\u0301"},            // été
      {"\u00C5ngstr\u00F6m", "A\u030Angstro\u0308m"},  // Ångström
      {"\u1EC7", "e\u0323\u0302"},                     // ệ: two marks in canonical order
      {"\uD55C\uAE00", "\u1112\u1161\u11AB\u1100\u1173\u11AF"},  // 한글
      {"\uAC00", "\u1100\u1161"},                                // 가 without a final consonant
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composed);
    EXPECT_EQ(nfc(c.decomposed), c.composed);
    EXPECT_EQ(nfc(c.composed), c.composed);
    EXPECT_EQ(nfd(c.composed), c.decomposed);
    EXPECT_EQ(nfd(c.decomposed), c.decomposed);
  }
  // Marks in non-canonical order are reordered before composing.
  EXPECT_EQ(nfc("e\u0302\u0323"), "\u1EC7");
  // Singletons such as the Ångström sign never survive normalisation.
  EXPECT_EQ(nfc("\u212B"), "\u00C5");
}

// Plain ASCII skips ICU: each character must come out as ICU would give it
// when the same text goes through ICU for a non-ASCII neighbour.
TEST(Unicode, AsciiIsItsOwnNormalForm) {
  const std::string acute = "\u00E9";
  for (int c = 0; c < 0x80; ++c) {
    const std::string text = std::string(1, static_cast<char>(c)) + "Ab";
    SCOPED_TRACE(c);
    EXPECT_TRUE(is_ascii(text));
    EXPECT_FALSE(is_ascii(text + acute));
    EXPECT_EQ(nfc(text), text);
    EXPECT_EQ(nfd(text), text);
    EXPECT_EQ(nfc(text + acute), text + acute);
    EXPECT_EQ(nfd(text + acute), text + "e\u0301");
  }
}

TEST(Unicode, IllFormedInputReadsAsReplacement) {
  EXPECT_EQ(nfc("a\xC3"), "a\uFFFD");
  EXPECT_EQ(nfd("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(to_lower("A\xFF"), "a\uFFFD");
  EXPECT_EQ(to_upper("\xE2\x82z"), "\uFFFDZ");
}

TEST(Unicode, WhiteSpace) {
  std::vector<char32_t> members = {U'\t', U'\n',  0x0B,   0x0C,   U'\r',  U' ',   0x85,
                                   0xA0,  0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0x2000; c <= 0x200A; ++c) members.push_back(c);
  for (char32_t c : members) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);

  const std::vector<char32_t> others = {U'a',   0x00,   0x1F,   0x180E, 0x200B,  0x200C,
                                        0x2060, 0xFEFF, 0xFFFD, 0xD800, 0x110000};
  for (char32_t c : others) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Unicode, Control) {
  for (char32_t c : std::vector<char32_t>{0x00, 0x1F, 0x7F, 0x85, 0x9F})
    EXPECT_TRUE(is_control(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : std::vector<char32_t>{0x20, 0x7E, 0xA0, 0x200B, 0x2028}) {
    EXPECT_FALSE(is_control(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Unicode, Marks) {
  // Mn, Mc and Me, in several scripts.
  for (char32_t c :
       std::vector<char32_t>{0x0301, 0x0308, 0x0323, 0x093E, 0x0903, 0x20DD, 0x3099, 0xE0100}) {
    EXPECT_TRUE(is_mark(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : std::vector<char32_t>{U'e', 0x00E9, 0x02BC, 0x00B4, 0x1100, 0x11A8, 0x200D,
                                          0xD800, 0x110000}) {
    EXPECT_FALSE(is_mark(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Unicode, WholeTextCase) {
  struct Case {
    std::string_view text;
    std::string_view lower;
    std::string_view upper;
  };
  const std::vector<Case> cases = {
      {"Foto.JPG", "foto.jpg", "FOTO.JPG"},
      {"\u0130stanbul", "i\u0307stanbul", "\u0130STANBUL"},  // no Turkish tailoring
      {"\u0131", "\u0131", "I"},                             // dotless i
      {"I", "i", "I"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3"},  // ΟΔΟΣ
      {"\u03A3\u039F\u03A3 \u03A3", "\u03C3\u03BF\u03C2 \u03C3",
       "\u03A3\u039F\u03A3 \u03A3"},  // sigma at word end and alone
      {"Stra\u00DFe", "stra\u00DFe", "STRASSE"},
      {"\uFB01", "\uFB01", "FI"},                        // ligature fi
      {"\u1C90\u10D0", "\u10D0\u10D0", "\u1C90\u1C90"},  // Georgian Mtavruli and Mkhedruli
      {"\u212A", "k", "\u212A"},                         // Kelvin sign
      {"\U00010400", "\U00010428", "\U00010400"},        // Deseret, outside the BMP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_lower(c.text), c.lower);
    EXPECT_EQ(to_upper(c.text), c.upper);
  }
}

TEST(Unicode, CharacterCaseHasNoContext) {
  struct Case {
    char32_t c;
    std::u32string lower;
    std::u32string upper;
  };
  const std::vector<Case> cases = {
      {U'A', U"a", U"A"},
      {U'a', U"a", U"A"},
      {0x03A3, U"\u03C3", U"\u03A3"},  // never the final form
      {0x03C2, U"\u03C2", U"\u03A3"},
      {0x0130, U"i\u0307", U"\u0130"},
      {0x0131, U"\u0131", U"I"},
      {0x00DF, U"\u00DF", U"SS"},
      {0x1E9E, U"\u00DF", U"\u1E9E"},
      {0x017F, U"\u017F", U"S"},  // long s
      {0x0390, U"\u0390", U"\u0399\u0308\u0301"},
      {0x10D0, U"\u10D0", U"\u1C90"},
      {0x212A, U"k", U"\u212A"},
      {U'1', U"1", U"1"},
      {0xD800, std::u32string(1, 0xD800), std::u32string(1, 0xD800)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(char_to_lower(c.c), c.lower);
    EXPECT_EQ(char_to_upper(c.c), c.upper);
  }
}

TEST(Unicode, ProcessLocaleDoesNotTailor) {
  const std::string saved_c_locale = std::setlocale(LC_ALL, nullptr);
  const icu::Locale saved_icu_locale = icu::Locale::getDefault();
  for (const char* name : {"tr_TR.UTF-8", "tr_TR.utf8", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) break;
  }
  // ICU takes its default locale from the environment; make it Turkish too.
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));

  EXPECT_EQ(to_lower("I\u0130"), "ii\u0307");
  EXPECT_EQ(to_upper("i\u0131"), "II");
  EXPECT_EQ(char_to_lower(U'I'), U"i");
  EXPECT_EQ(char_to_upper(U'i'), U"I");
  EXPECT_EQ(to_upper("\u03AC"), "\u0386");  // no Greek accent removal either

  icu::Locale::setDefault(saved_icu_locale, status);
  std::setlocale(LC_ALL, saved_c_locale.c_str());
}

TEST(Unicode, Trim) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n", ""},
      {"\u3000\u00A0\u2028", ""},
      {"a", "a"},
      {"  a b  ", "a b"},
      {"\u0085\u2003name\u00A0x\u202F\u205F", "name\u00A0x"},
      {"\u200Bname\uFEFF", "\u200Bname\uFEFF"},  // not white space
      {" \xC3 ", "\xC3"},                        // an ill-formed byte is kept
      {"\u1680\xE2\x80", "\xE2\x80"},            // a cut-off U+2000 is no space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace corvessa::base::unicode
