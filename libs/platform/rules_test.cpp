/*
 * Checks the standard rules of all three profiles, the folding of single characters and the
 * NameIssue type. Most tests are a table of cases with a loop that streams the failing input, so
 * that a broken row can be found. The tables put the longest accepted name or path beside one that
 * is just too long, and where two issues apply they fix which one is reported. The tests share
 * three constant rule objects, and nothing here touches a disk. Non-ASCII text is mostly spelled
 * as UTF-8 escapes, which keeps its byte count visible.
 */
#include "platform/rules.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/json/write.h"
#include "base/utf8.h"

namespace corvessa::platform {
namespace {

using Issue = std::optional<NameIssue>;

// These are rule objects, while PlatformProfile::kWindows and its siblings are the enumerators
// they are built from. The tables below refer to them by reference or pointer instead of copying
// them.
const StandardRules kWindows(PlatformProfile::kWindows);
const StandardRules kMacOs(PlatformProfile::kMacOs);
const StandardRules kLinux(PlatformProfile::kLinux);

// `times` counts pieces, not bytes: 128 copies of a two-byte "é" give 256 bytes. Zero copies give
// an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// An empty `issue` means that the name has to be accepted.
struct NameCase {
  std::string name;
  Issue issue;
};

// The whole optional is compared, so the character or the lengths inside the issue must match too,
// not just its kind. EXPECT lets the remaining cases run after a failure.
void expect_names(const StandardRules& rules, const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    EXPECT_EQ(rules.check_name(c.name), c.issue) << quoted(c.name);
  }
}

TEST(StandardRulesTest, ProfileIsStored) {
  EXPECT_EQ(kWindows.profile(), PlatformProfile::kWindows);
  EXPECT_EQ(kMacOs.profile(), PlatformProfile::kMacOs);
  EXPECT_EQ(kLinux.profile(), PlatformProfile::kLinux);
  // The numbers themselves are pinned, so reordering or renumbering the enumerators fails here
  // even if the rest still compiles.
  EXPECT_EQ(static_cast<int>(PlatformProfile::kWindows), 0);
  EXPECT_EQ(static_cast<int>(PlatformProfile::kMacOs), 1);
  EXPECT_EQ(static_cast<int>(PlatformProfile::kLinux), 2);
}

// These names are settled before check_name looks at the profile, so the same table must hold for
// all three.
TEST(StandardRulesTest, EmptyAndDotNamesInEveryProfile) {
  for (const StandardRules* rules : {&kWindows, &kMacOs, &kLinux}) {
    expect_names(*rules, {
                             {"", NameIssue::Empty{}},
                             {".", NameIssue::DotName{}},
                             {"..", NameIssue::DotName{}},
                         });
  }
}

// Several rows fix the order of the checks. "a\x01:" and "a:\x01" hold the same two issues and
// report whichever comes first in the name; "aux  " is reported for its trailing blanks before the
// device name is looked up. "COM10" passes because the whole stem is compared, not its beginning.
TEST(StandardRulesTest, WindowsNames) {
  // Bytes, code points and UTF-16 units all differ for this character, so the rows show which one
  // is counted: 200 copies are 800 bytes but 400 units, and 127 copies plus "n" are 254 + 1 = 255
  // units and pass.
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  expect_names(kWindows, {
                             {"name.txt", std::nullopt},
                             {"con", NameIssue::ReservedName{}},
                             {"Con.txt", NameIssue::ReservedName{}},
                             {"CON .log", NameIssue::ReservedName{}},
                             {"lpt\xC2\xB9", NameIssue::ReservedName{}},
                             {"Com\xC2\xB3.tar.gz", NameIssue::ReservedName{}},
                             {"com0", NameIssue::ReservedName{}},
                             {"nul.", NameIssue::TrailingDotOrSpace{}},
                             {"conin$", NameIssue::ReservedName{}},
                             {"CONOUT$.x", NameIssue::ReservedName{}},
                             {"aux  ", NameIssue::TrailingDotOrSpace{}},
                             {"console", std::nullopt},
                             {"COM10", std::nullopt},
                             {"xcon", std::nullopt},
                             {"con-x.txt", std::nullopt},
                             {"a:b", NameIssue::ForbiddenChar{U':'}},
                             {"a\x01:", NameIssue::ControlChar{}},
                             {"a:\x01", NameIssue::ForbiddenChar{U':'}},
                             {"tab\there", NameIssue::ControlChar{}},
                             {"del\x7F", std::nullopt},
                             {"q\"", NameIssue::ForbiddenChar{U'"'}},
                             {"*", NameIssue::ForbiddenChar{U'*'}},
                             {"a/b", NameIssue::ForbiddenChar{U'/'}},
                             {"<", NameIssue::ForbiddenChar{U'<'}},
                             {">", NameIssue::ForbiddenChar{U'>'}},
                             {"why?", NameIssue::ForbiddenChar{U'?'}},
                             {"a\\b", NameIssue::ForbiddenChar{U'\\'}},
                             {"a|b", NameIssue::ForbiddenChar{U'|'}},
                             {"end.", NameIssue::TrailingDotOrSpace{}},
                             {"end ", NameIssue::TrailingDotOrSpace{}},
                             {"...", NameIssue::TrailingDotOrSpace{}},
                             {" start", std::nullopt},
                             {repeat("n", 255), std::nullopt},
                             {repeat("n", 256), NameIssue::NameTooLong{256, 255}},
                             {repeat(astral, 200), NameIssue::NameTooLong{400, 255}},
                             {repeat(astral, 127) + "n", std::nullopt},
                             {repeat("\xC3\xA9", 255), std::nullopt},
                         });
}

TEST(StandardRulesTest, MacOsNames) {
  // 60 composed "é" (2 bytes each, 3 decomposed) and 80 ASCII letters:
  // 200 bytes, 260 once decomposed.
  const std::string long_decomposed = repeat("\xC3\xA9", 60) + repeat("n", 80);
  // Guards the premise of the case: at 200 bytes the raw name is within the limit, so the issue
  // expected below can come only from the decomposed length.
  ASSERT_EQ(long_decomposed.size(), 200u);
  // The limit is also met from both spellings: 85 decomposed "é" of 3 bytes are exactly 255 and
  // pass, while 85 composed ones plus "n" are 171 raw bytes but 256 decomposed. The names holding
  // a NUL are built with an explicit length, because a plain literal would end at it.
  expect_names(kMacOs, {
                           {"name.txt", std::nullopt},
                           {long_decomposed, NameIssue::NameTooLong{260, 255}},
                           {"a:b", NameIssue::ForbiddenChar{U':'}},
                           {"a/b", NameIssue::ForbiddenChar{U'/'}},
                           {"a\\b", std::nullopt},
                           {std::string("a\0b", 3), NameIssue::ControlChar{}},
                           {"a\x01", std::nullopt},
                           {"con", std::nullopt},
                           {"end.", std::nullopt},
                           {repeat("n", 255), std::nullopt},
                           {repeat("n", 256), NameIssue::NameTooLong{256, 255}},
                           {repeat("e\xCC\x81", 85), std::nullopt},
                           {repeat("\xC3\xA9", 85) + "n", NameIssue::NameTooLong{256, 255}},
                       });
}

TEST(StandardRulesTest, LinuxNames) {
  // The pair "/\0" and "\0/" shows that the first offending character wins. 128 two-byte "é" are
  // too long here at 256 bytes, although they are only 128 characters.
  expect_names(kLinux, {
                           {"name.txt", std::nullopt},
                           {"a:b", std::nullopt},
                           {"a\\b", std::nullopt},
                           {"a*b?<>|\"", std::nullopt},
                           {"a/b", NameIssue::ForbiddenChar{U'/'}},
                           {std::string("a\0b", 3), NameIssue::ControlChar{}},
                           {std::string("/\0", 2), NameIssue::ForbiddenChar{U'/'}},
                           {std::string("\0/", 2), NameIssue::ControlChar{}},
                           {"tab\t\x01", std::nullopt},
                           {"con", std::nullopt},
                           {"end. ", std::nullopt},
                           {"...", std::nullopt},
                           {repeat("n", 255), std::nullopt},
                           {repeat("n", 256), NameIssue::NameTooLong{256, 255}},
                           {repeat("n", 300) + "/", NameIssue::ForbiddenChar{U'/'}},
                           {repeat("\xC3\xA9", 128), NameIssue::NameTooLong{256, 255}},
                       });
}

TEST(StandardRulesTest, CheckPathCountsTheRootAndOneSeparatorPerComponent) {
  // One "é" counts as 2 on Linux, 1 on Windows and 3 on macOS. So 258 of them fit on Windows with
  // an empty root, 258 + 1 = 259, while 11 of them on macOS make 1000 + 33 + 1 = 1034.
  const std::string e_acute = "\xC3\xA9";
  const struct {
    const StandardRules& rules;
    // Just a number for the sum; no such root has to exist. The row with 100000 and an empty path
    // shows that the root by itself is not held against the limit.
    std::size_t root_len;
    // Splitting a name costs a separator: 46 + 47 letters with two separators make 95 and pass
    // beside a root of 4000, while 47 + 47 make 96 and fail.
    RelPath path;
    Issue issue;
  } cases[] = {
      {kLinux, 4000, RelPath(), std::nullopt},
      {kLinux, 100000, RelPath(), std::nullopt},
      {kLinux, 4000, RelPath({repeat("n", 95)}), NameIssue::PathTooLong{4096, 4095}},
      {kLinux, 4000, RelPath({repeat("n", 94)}), std::nullopt},
      {kLinux, 4000, RelPath({repeat("n", 46), repeat("n", 47)}), std::nullopt},
      {kLinux, 4000, RelPath({repeat("n", 47), repeat("n", 47)}),
       NameIssue::PathTooLong{4096, 4095}},
      {kLinux, 4095 - 2 * 47, RelPath({repeat(e_acute, 23), repeat("n", 45)}), std::nullopt},
      {kWindows, 200, RelPath({repeat("n", 58)}), std::nullopt},
      {kWindows, 200, RelPath({repeat("n", 59)}), NameIssue::PathTooLong{260, 259}},
      {kWindows, 200, RelPath({repeat("\xF0\x9F\x98\x80", 29)}), std::nullopt},
      {kWindows, 200, RelPath({repeat("\xF0\x9F\x98\x80", 30)}), NameIssue::PathTooLong{261, 259}},
      {kWindows, 0, RelPath({repeat(e_acute, 258)}), std::nullopt},
      {kMacOs, 1000, RelPath({repeat(e_acute, 11)}), NameIssue::PathTooLong{1034, 1023}},
      {kMacOs, 1000, RelPath({repeat("n", 22)}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rules.check_path(c.root_len, c.path), c.issue) << c.root_len << " " << c.path;
  }
}

// The rows cover both ways a step can be skipped and the detours that join letters: U+0131 goes up
// to "I" and down to "i", and the title-case U+01C5 goes up to U+01C4 and down to U+01C6.
TEST(FoldCharTest, SingleCharacterMappingsOnly) {
  const struct {
    char32_t in, out;
  } cases[] = {
      {U'A', U'a'},           {U'a', U'a'},
      {U'1', U'1'},           {U'\u00DF', U'\u00DF'},
      {U'\u1E9E', U'\u00DF'}, {U'\u017F', U's'},
      {U'\u212A', U'k'},      {U'\u0130', U'\u0130'},
      {U'\u0131', U'i'},      {U'\u03A3', U'\u03C3'},
      {U'\u03C2', U'\u03C3'}, {U'\u00C9', U'\u00E9'},
      {U'\u01C5', U'\u01C6'}, {U'\U0001F600', U'\U0001F600'},
  };
  for (const auto& c : cases) {
    // The cast is needed because a char32_t cannot be streamed to a narrow stream; the code point
    // is printed in hexadecimal.
    EXPECT_EQ(fold_char(c.in), c.out) << std::hex << static_cast<std::uint32_t>(c.in);
  }
}

TEST(StandardRulesTest, NameKeys) {
  // Some literals are split after a hex escape because the escape takes in as many hex digits as
  // follow: "\x9F" directly before "e" would be read as one longer number.
  const struct {
    const StandardRules& rules;
    std::string a, b;
    // Whether the two keys must be equal. "ß" and "SS" stay apart because "ß" has no single
    // upper-case character, whereas U+1E9E lowers to "ß" and so meets it.
    bool same;
  } cases[] = {
      {kWindows, "Foto.JPG", "foto.jpg", true},
      {kWindows,
       "Stra\xC3\x9F"
       "e",
       "STRASSE", false},
      {kWindows,
       "Stra\xC3\x9F"
       "e",
       "STRA\xE1\xBA\x9E"
       "E",
       true},
      {kWindows, "\xE2\x84\xAA", "k", true},
      {kWindows, "\xC3\xA9", "e\xCC\x81", false},
      {kMacOs, "\xC3\xA9", "e\xCC\x81", true},
      {kMacOs, "\xC3\x89t\xC3\xA9.txt", "e\xCC\x81T\xC3\xA9.TXT", true},
      {kMacOs, "Foto.JPG", "foto.jpg", true},
      {kMacOs, "\xC3\xA9", "e", false},
      {kLinux, "Foto.JPG", "foto.jpg", false},
      {kLinux, "\xC3\xA9", "e\xCC\x81", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rules.name_key(c.a) == c.rules.name_key(c.b), c.same) << c.a << " " << c.b;
  }
  // Comparing two keys does not show their text, so a few keys are pinned exactly. On macOS the
  // decomposed input has to come back composed.
  EXPECT_EQ(kWindows.name_key("Foto.JPG"), "foto.jpg");
  EXPECT_EQ(kMacOs.name_key("E\xCC\x81t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(kLinux.name_key("Foto.JPG"), "Foto.JPG");
  // The byte 0xFF is not valid UTF-8. The Linux key is a plain copy that decodes nothing, so the
  // byte must survive.
  EXPECT_EQ(kLinux.name_key(std::string("a\xFF", 2)), std::string("a\xFF", 2));
}

// A key taken as a name has to give itself; otherwise the key would depend on how often a name had
// been folded. name_key gives up after a fixed number of passes, and this shows that they suffice
// for these names. Linux is left out because its key is the name itself.
TEST(StandardRulesTest, NameKeysAreFixpoints) {
  const std::string names[] = {"\xE1\xBE\xB3",      "\xC7\x85",         "\xE2\x84\xAB",
                               "\xC4\xB0stanbul",   "\xCE\xA3\xCE\xA3", "\xEF\xAC\x80",
                               "A\xCD\x85\xCC\x81", "\xE1\x8F\xB8"};
  for (const StandardRules* rules : {&kWindows, &kMacOs}) {
    for (const std::string& name : names) {
      const std::string key = rules->name_key(name);
      EXPECT_EQ(rules->name_key(key), key) << name;
    }
  }
}

// Callers hash ASCII names without building their keys: every profile's
// promise must hold for every ASCII character, alone and among others.
TEST(StandardRulesTest, AsciiKeysAreWhatEachProfilePromises) {
  // "@[`{" are the ASCII neighbours of A, Z, a and z, which a range wrong by one would change.
  std::vector<std::string> names = {"Foto.JPG", "documento-12345.txt", "@[`{", "AZaz09", ".~$X Y"};
  // Runs from 1 to 127, leaving out NUL. The capital "Q" beside each character makes the two
  // promises differ: it must become "q" where names are lowered and stay where they are kept as
  // they are.
  for (int c = 1; c < 0x80; ++c) {
    names.push_back(std::string(1, static_cast<char>(c)));
    names.push_back("x" + std::string(1, static_cast<char>(c)) + "Q");
  }
  const struct {
    const StandardRules& rules;
    AsciiKey promise;
  } cases[] = {
      {kWindows, AsciiKey::kLowered}, {kMacOs, AsciiKey::kLowered}, {kLinux, AsciiKey::kAsIs}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.rules.ascii_key(), c.promise);
    for (const std::string& name : names) {
      std::string expected = name;
      if (c.promise == AsciiKey::kLowered) {
        // Lowered by hand rather than with fold_char, so that the expected text does not come from
        // the code under test.
        for (char& ch : expected) ch = ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch;
      }
      EXPECT_EQ(c.rules.name_key(name), expected) << quoted(name);
    }
  }
}

TEST(StandardRulesTest, IgnoredNames) {
  const struct {
    std::string_view name;
    // The answer expected from both Windows and macOS; Linux has its own column because it ignores
    // some names that the others keep.
    bool everywhere;
    bool on_linux;
  } cases[] = {
      {"Thumbs.db", true, true},
      {"ehthumbs.db", true, true},
      {"DESKTOP.INI", true, true},
      {"$RECYCLE.BIN", true, true},
      {"System Volume Information", true, true},
      {".DS_Store", true, true},
      {".Trashes", true, true},
      {".fseventsd", true, true},
      {".Spotlight-V100", true, true},
      {".TemporaryItems", true, true},
      {"Icon\r", true, true},
      {"~$report.docx", true, true},
      {".~lock.doc#", true, true},
      {".~sync-staging", true, true},
      {"._photo.jpg", true, true},
      {".Trash-1000", true, true},
      {"Film.mkv.part", true, true},
      {"a.TMP", true, true},
      {"x.swp", true, true},
      {"x.swo", true, true},
      {"x.crdownload", true, true},
      {"backup~", false, true},
      {".directory", false, true},
      {".Directory", false, true},
      {".goutputstream-ABC123", false, true},
      {".fuse_hidden0001", false, true},
      {"report.tmp.txt", false, false},
      {"Icon", false, false},
      {"notes.txt", false, false},
      {"thumbs.db.bak", false, false},
      {".directory.bak", false, false},
      {"~backup", false, false},
  };
  // Each row is put to all three profiles, so the Linux-only rows also prove that "backup~" is
  // kept elsewhere. The rows that are false throughout are near misses: "report.tmp.txt" has the
  // ending in the middle, "Icon" lacks the carriage return, and "~backup" has the tilde at the
  // wrong end.
  for (const auto& c : cases) {
    EXPECT_EQ(kWindows.is_ignored(c.name), c.everywhere) << c.name;
    EXPECT_EQ(kMacOs.is_ignored(c.name), c.everywhere) << c.name;
    EXPECT_EQ(kLinux.is_ignored(c.name), c.on_linux) << c.name;
  }
}

// The exact text is compared, so the order of the fields counts as well as their values. The row
// with "é" is an ordinary literal because a raw one would keep the backslashes of its byte
// escapes.
TEST(NameIssueTest, JsonHasTheCodeFirstThenTheFields) {
  const struct {
    NameIssue issue;
    std::string_view json;
  } cases[] = {
      {NameIssue::Empty{}, R"({"code":"empty"})"},
      {NameIssue::DotName{}, R"({"code":"dot_name"})"},
      {NameIssue::ForbiddenChar{U':'}, R"({"code":"forbidden_char","ch":":"})"},
      {NameIssue::ForbiddenChar{U'\u00E9'}, "{\"code\":\"forbidden_char\",\"ch\":\"\xC3\xA9\"}"},
      {NameIssue::ControlChar{}, R"({"code":"control_char"})"},
      {NameIssue::ReservedName{}, R"({"code":"reserved_name"})"},
      {NameIssue::TrailingDotOrSpace{}, R"({"code":"trailing_dot_or_space"})"},
      {NameIssue::NameTooLong{300, 255}, R"({"code":"name_too_long","len":300,"max":255})"},
      {NameIssue::PathTooLong{4096, 4095}, R"({"code":"path_too_long","len":4096,"max":4095})"},
      {NameIssue::Collision{"A.txt"}, R"({"code":"collision","other":"A.txt"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::json::write_compact(c.issue.to_json()), c.json);
  }
}

// Each unequal pair differs in one respect: the two length issues carry the same 1 and 2 and
// differ only in kind, while the others share the kind and differ in a field. The last pair has no
// fields at all.
TEST(NameIssueTest, EqualityLooksAtVariantAndFields) {
  EXPECT_EQ(NameIssue(NameIssue::NameTooLong{1, 2}), NameIssue(NameIssue::NameTooLong{1, 2}));
  EXPECT_NE(NameIssue(NameIssue::NameTooLong{1, 2}), NameIssue(NameIssue::PathTooLong{1, 2}));
  EXPECT_NE(NameIssue(NameIssue::NameTooLong{1, 2}), NameIssue(NameIssue::NameTooLong{1, 3}));
  EXPECT_NE(NameIssue(NameIssue::ForbiddenChar{U':'}), NameIssue(NameIssue::ForbiddenChar{U'/'}));
  EXPECT_NE(NameIssue(NameIssue::Collision{"a"}), NameIssue(NameIssue::Collision{"b"}));
  EXPECT_NE(NameIssue(NameIssue::Empty{}), NameIssue(NameIssue::DotName{}));
}

TEST(NameIssueTest, DebugForm) {
  const struct {
    NameIssue issue;
    // The expected text shows a forbidden character in quotes, not as a number, and a quote inside
    // a name escaped.
    std::string_view text;
  } cases[] = {
      {NameIssue::Empty{}, "Empty"},
      {NameIssue::ForbiddenChar{U':'}, R"(ForbiddenChar { ch: ":" })"},
      {NameIssue::NameTooLong{300, 255}, "NameTooLong { len: 300, max: 255 }"},
      {NameIssue::Collision{"a\"b"}, R"(Collision { other: "a\"b" })"},
  };
  for (const auto& c : cases) {
    // A new stream for each case, so that the text of one does not run into the next.
    std::ostringstream out;
    out << c.issue;
    EXPECT_EQ(out.str(), c.text);
  }
}

}  // namespace
}  // namespace corvessa::platform
