#include "service/layout/naming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/quoted.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::service::layout {
namespace {

using platform::PlatformProfile;
using platform::StandardRules;
using platform::testing::TempDir;

const StandardRules kLinux(PlatformProfile::kLinux);
const StandardRules kWindows(PlatformProfile::kWindows);

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TakenFn taken_keys(const platform::PlatformRules& rules, std::vector<std::string> names) {
  std::set<std::string> keys;
  for (const std::string& name : names) keys.insert(rules.name_key(name));
  return [keys](std::string_view key) { return keys.contains(std::string(key)); };
}

struct SanitizeCase {
  const platform::PlatformRules* rules;
  std::string name;
  std::string fallback;
  std::string expected;
};

TEST(SanitizeSpaceNameTest, Table) {
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
  const std::vector<SanitizeCase> cases = {
      {&kLinux, "  Progetti: 2024/Q1  ", "7", "Progetti_ 2024_Q1"},
      {&kLinux, "Team", "7", "Team"},
      {&kLinux, "Caffè ß", "7", "Caffè ß"},
      // Cut to 100 characters first, so the dot that becomes last goes too.
      {&kLinux, repeat("a", 99) + "." + repeat("b", 50), "7", repeat("a", 99)},
      {&kLinux, repeat("é", 150), "7", repeat("é", 100)},
      {&kLinux, ".config", "7", "config"},
      {&kLinux, "~$tmp", "7", "$tmp"},
      {&kLinux, "...", "7", "_7"},
      {&kLinux, "   ", "7", "_7"},
      {&kLinux, "", "7", "_7"},
      {&kLinux, "\x01\x02", "7", "__"},
      {&kLinux,
       "a\x7f\xc2\x85"
       "b",
       "7", "a__b"},
      {&kLinux, "name. . ", "7", "name"},
      // Leading "~" and "." go before the second trim, not after it.
      {&kLinux, " ~ .x", "7", ".x"},
      {&kLinux, "\xff", "7", "\xEF\xBF\xBD"},
      // Ignored by the rules: the fallback takes over.
      {&kLinux, "notes.tmp", "7", "_7"},
      {&kLinux, "Thumbs.db", "7", "_7"},
      {&kWindows, "CON", "7", "CON_"},
      {&kWindows, "Report", "7", "Report"},
      // Too long for Linux even at 100 characters: four "_" and no more.
      {&kLinux, repeat(smile, 120), "7", repeat(smile, 100) + "____"},
      // Hostile fallbacks stay one component.
      {&kLinux, "", "x/../../../outside", "_x_.._.._.._outside"},
      {&kLinux, "..", "..", "_.."},
      {&kLinux, "", "", "_"},
      {&kLinux, "", std::string("a\0b", 3), "_a_b"},
      {&kLinux, "", "\\evil:<name>|", "__evil__name__"},
  };
  for (const SanitizeCase& c : cases) {
    const std::string name = sanitize_space_name(*c.rules, c.name, c.fallback);
    EXPECT_EQ(name, c.expected) << base::quoted(c.name) << " / " << base::quoted(c.fallback);
    EXPECT_TRUE(is_single_component(name)) << base::quoted(name);
  }
}

TEST(IsSingleComponentTest, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Team", true}, {".x", true}, {"...", true},
      {"", false},    {".", false}, {"..", false},
      {"a/b", false}, {"/", false}, {std::string("a\0", 2), false},
  };
  for (const auto& [name, single] : cases) {
    EXPECT_EQ(is_single_component(name), single) << base::quoted(name);
  }
}

struct UniqueCase {
  const platform::PlatformRules* rules;
  std::string base;
  std::vector<std::string> taken;
  std::string expected;
};

TEST(UniqueNameTest, Table) {
  const std::vector<UniqueCase> cases = {
      {&kLinux, "Team", {}, "Team"},
      {&kLinux, "Team", {"Team"}, "Team (2)"},
      {&kLinux, "Team", {"Team", "Team (2)"}, "Team (3)"},
      {&kLinux, "Team", {"Team", "Team (3)"}, "Team (2)"},
      {&kLinux, "team", {"Team"}, "team"},
      {&kWindows, "team", {"Team"}, "team (2)"},
      {&kLinux, "", {}, "_"},
      {&kLinux, ".", {}, "_."},
      {&kLinux, "..", {"_.."}, "_.. (2)"},
      {&kLinux, "a/b", {}, "a_b"},
  };
  for (const UniqueCase& c : cases) {
    EXPECT_EQ(unique_name(*c.rules, c.base, taken_keys(*c.rules, c.taken)), c.expected)
        << base::quoted(c.base);
  }
}

TEST(ChooseFreeNameTest, ComparesWithEveryEntryOfTheFolder) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::string preferred;
    std::string label;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, "Backup Plesk", "Corvessa", "Backup Plesk"},
      {{"Backup Plesk"}, {}, "Backup Plesk", "Corvessa", "Backup Plesk (Corvessa)"},
      {{},
       {"Backup Plesk", "Backup Plesk (Corvessa)"},
       "Backup Plesk",
       "Corvessa",
       "Backup Plesk (Corvessa) (2)"},
      {{}, {"Spazi di lavoro"}, "Spazi di lavoro", "2026/12", "Spazi di lavoro (2026_12)"},
      {{}, {}, "..", "Corvessa", "_.."},
  };
  for (const Case& c : cases) {
    const TempDir root;
    for (const std::string& file : c.files) root.write(file, "x");
    for (const std::string& dir : c.dirs) root.mkdir(dir);
    EXPECT_EQ(choose_free_name(kLinux, root.path(), c.preferred, c.label), c.expected);
  }
}

TEST(ChooseFreeNameTest, FolderThatCannotBeListedCountsAsEmpty) {
  const TempDir root;
  EXPECT_EQ(choose_free_name(kLinux, root.at("missing"), "Condivisi con me", "Corvessa"),
            "Condivisi con me");
}

TEST(ChooseFreeNameTest, UsesThePlatformKey) {
  const TempDir root;
  root.mkdir("condivisi con me");
  EXPECT_EQ(choose_free_name(kLinux, root.path(), "Condivisi con me", "Corvessa"),
            "Condivisi con me");
  EXPECT_EQ(choose_free_name(kWindows, root.path(), "Condivisi con me", "Corvessa"),
            "Condivisi con me (Corvessa)");
}

TEST(ShareBaseNameTest, Table) {
  struct Case {
    std::string name;
    std::string owner;
    std::string templ;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Report", "Ufficio", "{name} (di {owner})", "Report (di Ufficio)"},
      {"Report: Q1", "Rossi/Bianchi", "{name} (di {owner})", "Report_ Q1 (di Rossi_Bianchi)"},
      {"", "Mario", "{name} (di {owner})", "_42 (di Mario)"},
      {"Dati", "...", "{name} (di {owner})", "Dati (di _42)"},
      {"Dati", "Mario", "{owner}: {name} {name}", "Mario_ Dati Dati"},
      {"Dati", "Mario", "..", "_42"},
      {"Dati", "Mario", "{name}/../{owner}", "Dati_.._Mario"},
  };
  for (const Case& c : cases) {
    WorkspaceNames names;
    names.share_folder_template = c.templ;
    EXPECT_EQ(share_base_name(kLinux, c.name, c.owner, names, "42"), c.expected)
        << c.name << " / " << c.owner << " / " << c.templ;
  }
}

TEST(ShareFolderNameTest, Table) {
  struct Case {
    std::string base;
    std::string id;
    std::vector<std::string> taken;
    std::string expected;
  };
  const std::string report = "Report (di Ufficio)";
  const std::vector<Case> cases = {
      {report, "a1b2c3d4e5f6g7", {}, report},
      {report, "a1b2c3d4e5f6g7", {report}, report + " [e5f6g7]"},
      {report, "a1b2c3d4e5f6g7", {report, report + " [e5f6g7]"}, report + " [e5f6g7] (2)"},
      {report, "7", {report}, report + " [7]"},
      {report, "x/../../a", {report}, report + " [._.._a]"},
      {report, "1234\\:", {report}, report + " [1234__]"},
  };
  for (const Case& c : cases) {
    const std::string name = share_folder_name(kLinux, c.base, c.id, taken_keys(kLinux, c.taken));
    EXPECT_EQ(name, c.expected) << c.id;
    EXPECT_TRUE(is_single_component(name));
  }
}

TEST(IsShareIdTest, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"42", true},  {"0", true},    {"", false},         {"12a", false}, {"-1", false},
      {" 1", false}, {"1/2", false}, {"\xD9\xA1", false}, {"..", false},  {"007", true},
  };
  for (const auto& [id, ok] : cases) EXPECT_EQ(is_share_id(id), ok) << base::quoted(id);
}

TEST(TodayTest, Table) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "1970-01-01"},
      {86'399'999, "1970-01-01"},
      {86'400'000, "1970-01-02"},
      {951'782'400'000, "2000-02-29"},
      {1'797'206'400'000, "2026-12-14"},
      {253'402'300'799'999, "9999-12-31"},
  };
  for (const auto& [ms, date] : cases) EXPECT_EQ(today(ms), date) << ms;
}

TEST(JoinRelTest, Table) {
  struct Case {
    std::string prefix;
    std::string rel;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Spazi di lavoro/Team", "/docs/a.txt", "Spazi di lavoro/Team/docs/a.txt"},
      {"Spazi di lavoro/Team", "docs/a.txt", "Spazi di lavoro/Team/docs/a.txt"},
      {"Spazi di lavoro/Team", "///a", "Spazi di lavoro/Team/a"},
      {"Spazi di lavoro/Team", "", "Spazi di lavoro/Team"},
      {"Spazi di lavoro/Team", "//", "Spazi di lavoro/Team"},
      {"", "a", "/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_rel(c.prefix, c.rel), c.expected);
}

TEST(WorkspaceNamesTest, DefaultsAreTheItalianTexts) {
  const WorkspaceNames names;
  EXPECT_EQ(names.workspaces_folder, "Spazi di lavoro");
  EXPECT_EQ(names.app_label, "Corvessa");
  EXPECT_EQ(names.archive_folder, "Non più sincronizzati");
  EXPECT_EQ(names.shared_folder, "Condivisi con me");
  EXPECT_EQ(names.shared_aside_folder, "Copie locali non sincronizzate");
  EXPECT_EQ(names.share_folder_template, "{name} (di {owner})");
  EXPECT_EQ(names.plesk_aside_folder, "Backup Plesk - copie locali");
}

}  // namespace
}  // namespace corvessa::service::layout
