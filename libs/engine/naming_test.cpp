/*
 * Checks conflict copy names, the on-disk predicate, device clean-up and UTC stamps, mostly
 * through tables of inputs and exact results. Most naming tests use the Linux rules with one fixed
 * moment, so the bracketed middle is a known constant. Where the order of the search matters,
 * `ShortNameRules` logs each name it is asked about and the `taken` callbacks count or log theirs,
 * so a test can compare the whole sequence of tries and not just the final name.
 */
#include "engine/naming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::engine::naming {
namespace {

using platform::NameIssue;
using platform::PlatformProfile;
using platform::RelPath;
using platform::StandardRules;

constexpr std::string_view kLabel = "copia in conflitto di";
constexpr std::int64_t kMoment = 1738332359;  // 2025-01-31 14:05:59 UTC
// 42 bytes long, or 43 with the blank before it; the length tests below build on these numbers.
// The seconds of `kMoment` do not appear in it.
constexpr std::string_view kCore = "(copia in conflitto di PC 2025-01-31 1405)";

const StandardRules kLinux(PlatformProfile::kLinux);

bool never_taken(const RelPath&) { return false; }

// Copies a single-component path under a 10-byte root with nothing taken, so the result shows the
// effect of the name parts alone.
std::string copy_name(std::string_view name, bool is_dir = false, std::string_view device = "PC",
                      std::string_view label = kLabel, std::int64_t moment = kMoment) {
  return conflict_copy_path(kLinux, label, 10, RelPath({std::string(name)}), is_dir, device, moment,
                            never_taken)
      .as_string();
}

// Refuses names longer than `max_bytes` and records every name it judged.
class ShortNameRules final : public platform::PlatformRules {
 public:
  explicit ShortNameRules(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  PlatformProfile profile() const override { return PlatformProfile::kLinux; }
  std::optional<NameIssue> check_name(std::string_view name) const override {
    checked.emplace_back(name);
    // A name of exactly `max_bytes` still passes.
    if (name.size() <= max_bytes_) return std::nullopt;
    return NameIssue::NameTooLong{name.size(), max_bytes_};
  }
  std::optional<NameIssue> check_path(std::size_t, const RelPath&) const override {
    // Paths are never refused, so the name length alone drives the shortening.
    return std::nullopt;
  }
  std::string name_key(std::string_view name) const override { return std::string(name); }
  bool is_ignored(std::string_view) const override { return false; }

  // Mutable because `check_name` is const; names are kept in the order they were judged, refused
  // ones included.
  mutable std::vector<std::string> checked;

 private:
  std::size_t max_bytes_;
};

TEST(ConflictCopyPath, NameParts) {
  struct Case {
    std::string_view name;
    bool is_dir;
    std::string expected;
  };
  const std::string core(kCore);
  // The two "Foto 2024.final" rows differ only in `is_dir`: a folder's name is never split. In the
  // accented rows each letter takes two bytes, so five of them plus the dot make 11 bytes and are
  // an extension, while six make 13 and are not.
  const std::vector<Case> cases = {
      {"Relazione.docx", false, "Relazione " + core + ".docx"},
      {"archive.tar.gz", false, "archive.tar " + core + ".gz"},
      {".profile", false, ".profile " + core},
      {"notes.", false, "notes. " + core},
      {"README", false, "README " + core},
      {"Foto 2024.final", true, "Foto 2024.final " + core},
      {"Foto 2024.final", false, "Foto 2024 " + core + ".final"},
      // "." plus extension: 12 bytes keep the extension, 13 do not.
      {"a.12345678901", false, "a " + core + ".12345678901"},
      {"a.123456789012", false, "a.123456789012 " + core},
      {"a.\u00E9\u00E9\u00E9\u00E9\u00E9", false, "a " + core + ".\u00E9\u00E9\u00E9\u00E9\u00E9"},
      {"a.\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", false,
       "a.\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9 " + core},
  };
  for (const Case& c : cases) EXPECT_EQ(copy_name(c.name, c.is_dir), c.expected) << c.name;
}

// Only the last component changes; the folders before it are carried over.
TEST(ConflictCopyPath, StaysInTheSameFolder) {
  const RelPath copy = conflict_copy_path(kLinux, kLabel, 10, RelPath::parse("dir/sub/x.txt"),
                                          false, "PC", kMoment, never_taken);
  EXPECT_EQ(copy, RelPath::parse("dir/sub/x " + std::string(kCore) + ".txt"));
}

TEST(ConflictCopyPath, DeviceLabelAndMoment) {
  struct Case {
    std::string device;
    std::string_view label;
    std::int64_t moment;
    std::string expected;
  };
  const std::string fifty(50, 'd');
  // A device that is empty, or has only dots and blanks, becomes "PC". The limit of 40 counts
  // characters: 39 letters and two accented ones keep the first accented one, 41 bytes in all. A
  // blank label trims to nothing but its separator stays, hence "( PC". The moment -60 falls in
  // the last minute of 1969, and a year below 1000 keeps its leading zero.
  const std::vector<Case> cases = {
      {"  ..Studio/PC*1..  ", kLabel, kMoment,
       "x (copia in conflitto di Studio-PC-1 2025-01-31 1405).txt"},
      {" . .. ", kLabel, kMoment, "x (copia in conflitto di PC 2025-01-31 1405).txt"},
      {"", kLabel, kMoment, "x (copia in conflitto di PC 2025-01-31 1405).txt"},
      {fifty, kLabel, kMoment,
       "x (copia in conflitto di " + std::string(40, 'd') + " 2025-01-31 1405).txt"},
      {std::string(39, 'e') + "\u00E9\u00E9", kLabel, kMoment,
       "x (copia in conflitto di " + std::string(39, 'e') + "\u00E9 2025-01-31 1405).txt"},
      {"PC", "  conflict copy of\t", kMoment, "x (conflict copy of PC 2025-01-31 1405).txt"},
      {"PC", "  ", kMoment, "x ( PC 2025-01-31 1405).txt"},
      {"PC", kLabel, 0, "x (copia in conflitto di PC 1970-01-01 0000).txt"},
      {"PC", kLabel, -60, "x (copia in conflitto di PC 1969-12-31 2359).txt"},
      {"PC", kLabel, -30627474650, "x (copia in conflitto di PC 0999-06-15 0809).txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy_name("x.txt", false, c.device, c.label, c.moment), c.expected) << c.device;
  }
}

TEST(ConflictCopyPath, CountsPastTakenNames) {
  const std::string core(kCore);
  // The original, the plain copy and counter 2 are in use, so 3 is the first free one.
  const std::set<RelPath> used = {RelPath({"R.docx"}), RelPath({"R " + core + ".docx"}),
                                  RelPath({"R " + core + " 2.docx"})};
  const RelPath copy =
      conflict_copy_path(kLinux, kLabel, 10, RelPath({"R.docx"}), false, "PC", kMoment,
                         [&](const RelPath& p) { return used.contains(p); });
  EXPECT_EQ(copy, RelPath({"R " + core + " 3.docx"}));
}

TEST(ConflictCopyPath, AfterTheLastCounterUsesTheLastResortName) {
  // The predicate claims that every name is taken, which drives the counter to its end.
  int asked = 0;
  std::string last_asked;
  const RelPath copy = conflict_copy_path(kLinux, kLabel, 10, RelPath::parse("d/R.docx"), false,
                                          "PC", kMoment, [&](const RelPath& p) {
                                            ++asked;
                                            last_asked = p.as_string();
                                            return true;
                                          });
  // The last resort keeps the folder and the extension but drops the stem.
  EXPECT_EQ(copy, RelPath::parse("d/conflitto-1738332359.docx"));
  // One question per counter from 1 to 9999: the last resort itself is not asked about.
  EXPECT_EQ(asked, 9999);
  EXPECT_EQ(last_asked, "d/R " + std::string(kCore) + " 9999.docx");
}

TEST(ConflictCopyPath, ShortensTooLongNamesByCharacters) {
  // 240 + 43 + 4 bytes exceed 255: three quarters of the stem remain.
  EXPECT_EQ(copy_name(std::string(240, 'x') + ".txt"),
            std::string(180, 'x') + " " + std::string(kCore) + ".txt");
  // 120 two-byte characters: the cut counts characters, not bytes.
  std::string accents;
  for (int i = 0; i < 120; ++i) accents += "\u00E9";
  std::string kept;
  for (int i = 0; i < 90; ++i) kept += "\u00E9";
  // The 90 characters left take 180 bytes, so the name has 180 + 43 + 4 = 227 bytes and fits after
  // one cut.
  EXPECT_EQ(copy_name(accents + ".txt"), kept + " " + std::string(kCore) + ".txt");
}

TEST(ConflictCopyPath, ShortensForAPathTooLong) {
  // Root, "d/" and the 57-byte first candidate with its separator: one over 4095.
  const std::size_t root_len = 4095 - 2 - 58 + 1;
  const RelPath copy =
      conflict_copy_path(kLinux, kLabel, root_len, RelPath::parse("d/Relazione.docx"), false, "PC",
                         kMoment, never_taken);
  // The name alone would fit, so it is the path check that forces the cut: 3 * 9 / 4 rounds down
  // to 6 characters, which makes the path three bytes shorter.
  EXPECT_EQ(copy, RelPath::parse("d/Relazi " + std::string(kCore) + ".docx"));
}

TEST(ConflictCopyPath, ShortStemIsKeptForLaterCounters) {
  const std::string middle = " " + std::string(kCore);  // 43 bytes
  // The limit is 43 + 4 + 3 = 50 bytes, the 4 being ".txt".
  ShortNameRules rules(middle.size() + 4 + 3);          // room for three stem bytes
  std::vector<std::string> asked;
  const RelPath copy = conflict_copy_path(rules, kLabel, 10, RelPath({"abcdefghijklmnop.txt"}),
                                          false, "PC", kMoment, [&](const RelPath& p) {
                                            asked.push_back(p.as_string());
                                            // Only the first name asked about is taken, which
                                            // forces the step to the second counter.
                                            return asked.size() == 1;
                                          });
  // The suffix " 2" costs two bytes, so the three-byte stem that fitted before must shrink to one.
  EXPECT_EQ(copy, RelPath({"a" + middle + " 2.txt"}));
  // Each cut keeps 3 * n / 4 characters, rounded down: 16, 12, 9, 6, 4, 3. Only "abc" reaches the
  // predicate in the first round, as 3 + 43 + 4 bytes is just within the limit.
  const std::vector<std::string> checked = {
      "abcdefghijklmnop" + middle + ".txt",
      "abcdefghijkl" + middle + ".txt",
      "abcdefghi" + middle + ".txt",
      "abcdef" + middle + ".txt",
      "abcd" + middle + ".txt",
      "abc" + middle + ".txt",
      // The second counter starts from the shortened stem.
      "abc" + middle + " 2.txt",
      "ab" + middle + " 2.txt",
      "a" + middle + " 2.txt",
  };
  EXPECT_EQ(rules.checked, checked);
  EXPECT_EQ(asked, (std::vector<std::string>{"abc" + middle + ".txt", "a" + middle + " 2.txt"}));
}

TEST(ConflictCopyPath, NamesNeverAcceptedEndInTheLastResort) {
  // The middle alone is longer than 10 bytes, so no stem length can make a name fit.
  ShortNameRules rules(10);
  int asked = 0;
  const RelPath copy =
      conflict_copy_path(rules, kLabel, 10, RelPath({"abcdefghijklmnop.txt"}), false, "PC", kMoment,
                         [&](const RelPath&) { return ++asked, false; });
  // This name has 24 bytes, over the limit as well: it is returned without asking the rules.
  EXPECT_EQ(copy, RelPath({"conflitto-1738332359.txt"}));
  EXPECT_EQ(asked, 0);
  // Stems of 16, 12, 9, 6, 4, 3, 2 and 1 characters, then one try per counter.
  EXPECT_EQ(rules.checked.size(), 8u + 9998u);
}

// Runs the search against a real folder, with `taken_on_disk` as the predicate.
TEST(ConflictCopyPath, OnDiskPredicate) {
  platform::testing::TempDir dir;
  const auto fs = platform::StdFs::open(dir.path());
  ASSERT_TRUE(fs.has_value());
  const std::string core(kCore);
  dir.mkdir("docs");
  dir.write("docs/R.docx", "v1");
  dir.write("docs/R " + core + ".docx", "older copy");
  // A folder blocks a candidate just as a file does, so the search goes on to 3.
  dir.mkdir("docs/R " + core + " 2.docx");
  const RelPath copy =
      conflict_copy_path(kLinux, kLabel, fs->root_len(), RelPath::parse("docs/R.docx"), false, "PC",
                         kMoment, [&](const RelPath& p) { return taken_on_disk(*fs, p); });
  EXPECT_EQ(copy, RelPath::parse("docs/R " + core + " 3.docx"));
}

TEST(TakenOnDisk, AnythingThereOrAnUnansweredQuestion) {
  platform::testing::TempDir dir;
  const auto fs = platform::StdFs::open(dir.path());
  ASSERT_TRUE(fs.has_value());
  dir.write("file", "x");
  dir.mkdir("folder");
  EXPECT_FALSE(taken_on_disk(*fs, RelPath({"missing"})));
  EXPECT_TRUE(taken_on_disk(*fs, RelPath({"file"})));
  EXPECT_TRUE(taken_on_disk(*fs, RelPath({"folder"})));
  // A path the file system refuses to resolve.
  EXPECT_TRUE(taken_on_disk(*fs, RelPath({"..", "file"})));
}

TEST(SanitizeDevice, ReplacesAndTrims) {
  struct Case {
    std::string_view device;
    std::string_view expected;
  };
  // Hyphens are not trimmed, so "- PC -" stays as it is and the DEL at the end of the third row
  // leaves its "-". U+0085 is a control character of two bytes that becomes one "-". The NUL row
  // passes its length of 5, since a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"  ..Studio/PC*1..  ", "Studio-PC-1"},
      {"a<b>c:d\"e/f\\g|h?i*j", "a-b-c-d-e-f-g-h-i-j"},
      {"tab\there\x7f", "tab-here-"},
      {"nel\u0085 c1", "nel- c1"},
      {"- PC -", "- PC -"},
      {"...", ""},
      {"Portatile di Anna", "Portatile di Anna"},
      {std::string_view("nul\0x", 5), "nul-x"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_device(c.device), c.expected) << c.device;
}

TEST(Rfc3339Utc, Table) {
  struct Case {
    std::int64_t seconds;
    std::string_view expected;
  };
  // Negative values must borrow from the day before: -1 is the last second of 1969-12-31, -86400
  // that day's first, and -86401 is already on the 30th. The leap day rows cover 2000, a century
  // year that has one, and the last second of 2024's. The final two rows are the first second of
  // year 1 and the last of year 9999.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {-86401, "1969-12-30T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {1738332359, "2025-01-31T14:05:59Z"},
      {-30627474650, "0999-06-15T08:09:10Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339_utc(c.seconds), c.expected) << c.seconds;
}

}  // namespace
}  // namespace corvessa::engine::naming
