/*
 * Covers the file form of `SpacesLayout` and the methods that change it in memory. The first half
 * goes through real files in temporary directories: golden bytes, a wide table of accepted and
 * rejected texts, and saves that fail at different steps. The second half calls `push_archived`,
 * `migrate_selection`, `choose` and `is_undecided` directly, with no file involved. The last tests
 * check the compact JSON of the archive history and the two spellings of `ArchiveReason`.
 */
#include "service/layout/spaces_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/quoted.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::service::layout {
namespace {

using platform::testing::TempDir;

// The nine keys are written even when nothing is set, so the file shows its full shape from the
// first save.
constexpr std::string_view kEmptySpacesFile = R"({
  "folder_name": null,
  "archive_name": null,
  "excluded": [],
  "selected": [],
  "selection_v16": false,
  "evicting": [],
  "folders": {},
  "pending_archive": [],
  "archived": []
})";

// No field keeps its default, so one left out of `kFields` would be lost in the round trip. The
// quotes in "Ufficio" and the "ù" exercise escaping.
SpacesLayout full_spaces_layout() {
  SpacesLayout layout;
  layout.folder_name = "Spazi di lavoro";
  layout.archive_name = "Non più sincronizzati";
  layout.excluded = {"9", "10"};
  layout.selected = {"b", "a"};
  layout.selection_v16 = true;
  layout.evicting = {"7"};
  layout.folders = {{"b", {"Ufficio \"Nord\"", "Ufficio \"Nord\""}}, {"a", {"Team", "Team"}}};
  layout.pending_archive = {{"7", "Vecchio", "Vecchio", ArchiveReason::kDeselected}};
  layout.archived = {{"3", "Progetti",
                      "Spazi di lavoro/Non più sincronizzati/Progetti (2025-03-14)",
                      ArchiveReason::kRevoked, 1741910400000}};
  return layout;
}

// The sets come out sorted as text, so "10" stands before "9". Reasons are written by their
// `EnumTraits` names in lower case, and the time as a plain integer.
constexpr std::string_view kFullSpacesFile = R"json({
  "folder_name": "Spazi di lavoro",
  "archive_name": "Non più sincronizzati",
  "excluded": [
    "10",
    "9"
  ],
  "selected": [
    "a",
    "b"
  ],
  "selection_v16": true,
  "evicting": [
    "7"
  ],
  "folders": {
    "a": {
      "folder": "Team",
      "server_name": "Team"
    },
    "b": {
      "folder": "Ufficio \"Nord\"",
      "server_name": "Ufficio \"Nord\""
    }
  },
  "pending_archive": [
    {
      "id": "7",
      "name": "Vecchio",
      "folder": "Vecchio",
      "reason": "deselected"
    }
  ],
  "archived": [
    {
      "id": "3",
      "name": "Progetti",
      "path": "Spazi di lavoro/Non più sincronizzati/Progetti (2025-03-14)",
      "reason": "revoked",
      "at_ms": 1741910400000
    }
  ]
})json";

// Writes the text to a directory of its own for each call, so one table case cannot see the file
// of another.
SpacesLayout load_spaces(std::string_view text) {
  const TempDir dir;
  dir.write(SpacesLayout::kFile, text);
  return SpacesLayout::load(dir.path());
}

// The number goes into the id, name, path and time, so an entry can be told from its neighbours: 5
// gives "5", "S5", "W/A/S5" and 5.
ArchivedSpace archived_entry(int n) {
  return ArchivedSpace{std::to_string(n), "S" + std::to_string(n), "W/A/S" + std::to_string(n),
                       ArchiveReason::kDeselected, static_cast<std::uint64_t>(n)};
}

TEST(SpacesLayoutTest, GoldenBytes) {
  const TempDir dir;
  ASSERT_TRUE(SpacesLayout().save(dir.path()));
  EXPECT_EQ(dir.read("spazi.json"), kEmptySpacesFile);
  ASSERT_TRUE(full_spaces_layout().save(dir.path()));
  EXPECT_EQ(dir.read("spazi.json"), kFullSpacesFile);
  // The temporary file must have become the real one, not been left beside it.
  EXPECT_FALSE(dir.exists("spazi.json.tmp"));
  EXPECT_EQ(SpacesLayout::load(dir.path()), full_spaces_layout());
}

TEST(SpacesLayoutTest, MissingFileLoadsEmpty) {
  const TempDir dir;
  EXPECT_EQ(SpacesLayout::load(dir.path()), SpacesLayout());
  // A state directory that does not exist counts like a missing file.
  EXPECT_EQ(SpacesLayout::load(dir.at("missing")), SpacesLayout());
}

TEST(SpacesLayoutTest, LoadTable) {
  SpacesLayout only_selected;
  only_selected.selected = {"a", "b"};
  SpacesLayout named;
  named.folder_name = "Spazi";
  // Duplicate ids inside the `folders` map are allowed and the last one wins, unlike duplicate
  // field names of a record, which discard the file.
  SpacesLayout later_wins;
  later_wins.folders = {{"1", {"B", "b"}}};
  SpacesLayout object_reason;
  object_reason.pending_archive = {{"1", "n", "f", ArchiveReason::kRevoked}};
  // The largest 64-bit value must survive without passing through a floating-point number, which
  // could not hold it exactly.
  SpacesLayout largest_time;
  largest_time.archived = {{"1", "n", "p", ArchiveReason::kDeselected, UINT64_MAX}};
  // Loading does not repair an id that is in both sets; both entries are kept.
  SpacesLayout in_both;
  in_both.selected = {"x"};
  in_both.excluded = {"x"};
  const SpacesLayout empty;

  struct Case {
    std::string text;
    SpacesLayout expected;
  };
  // Keys are case-sensitive, so "Folder_Name" is just an unknown key. A reason may be a plain
  // string or an object with a null value, but its spelling must be the lower-case one. The
  // top-level array may have up to nine values, one per field, so the text with a tenth is
  // refused. A byte order mark, invalid UTF-8 or anything but white space after the value also
  // discards the file. Most rejected texts hold a good `selected`, to show that it is not kept.
  const std::vector<Case> cases = {
      {R"({"selected": ["b", "a", "a"]})", only_selected},
      {R"({"folder_name": "Spazi", "x": {"deep": [1]}})", named},
      {R"({"folder_name": "Spazi", "archive_name": null})", named},
      {R"({"Folder_Name": "Spazi"})", empty},
      {R"({"folders": {"1": {"folder": "A", "server_name": "a"},
                       "1": {"folder": "B", "server_name": "b", "extra": 1}}})",
       later_wins},
      {R"({"pending_archive": [{"id": "1", "name": "n", "folder": "f",
                                "reason": {"revoked": null}}]})",
       object_reason},
      {R"({"archived": [{"id": "1", "name": "n", "path": "p", "reason": "deselected",
                         "at_ms": 18446744073709551615}]})",
       largest_time},
      {R"({"selected": ["x"], "excluded": ["x"]})", in_both},
      {" \n\t{\"folder_name\": \"Spazi\"}\n ", named},
      // The array form: trailing fields may be left off, nested ones may not.
      {R"(["Spazi"])", named},
      {R"([null, null, [], [], false, [], {"1": ["B", "b"]}])", later_wins},
      {"[]", empty},
      // One bad entry discards everything.
      {R"({"selected": ["a"], "archived": [{"id": "1", "name": "n", "path": "p",
                                           "reason": "revoked"}]})",
       empty},
      {R"({"selected": ["a"], "selected": ["b"]})", empty},
      {R"({"selected": ["a"], "folders": {"1": {"folder": "A", "folder": "B",
                                                 "server_name": "a"}}})",
       empty},
      {R"({"selected": ["a"], "selection_v16": null})", empty},
      {R"({"selected": ["a"], "excluded": "b"})", empty},
      {R"({"selected": ["a", 1]})", empty},
      {R"({"selected": ["a"], "folders": []})", empty},
      {R"({"selected": ["a"], "folders": {"1": {"folder": "A"}}})", empty},
      {R"({"selected": ["a"], "pending_archive": [{"id": "1", "name": "n", "folder": "f",
                                                    "reason": "Revoked"}]})",
       empty},
      {R"({"selected": ["a"], "pending_archive": [{"id": "1", "name": "n", "folder": "f",
                                                    "reason": {"revoked": 1}}]})",
       empty},
      {R"({"selected": ["a"], "folders": {"1": ["A"]}})", empty},
      {R"([null, null, [], [], false, [], {}, [], [], 1])", empty},
      {R"({"selected": ["a"]} x)", empty},
      {R"({"selected": ["a"]}{})", empty},
      {"\xEF\xBB\xBF{\"selected\": [\"a\"]}", empty},
      {"{\"selected\": [\"a\xff\"]}", empty},
      {"", empty},
      {"null", empty},
      {R"({"selected": ["a"])", empty},
  };
  for (const Case& c : cases) EXPECT_EQ(load_spaces(c.text), c.expected) << c.text;
}

// The form counts, not only the value: 1.0 and 1e3 are whole numbers but are refused. The last one
// is 2^64, one more than `at_ms` can hold.
TEST(SpacesLayoutTest, TimesMustBePlainUnsignedIntegers) {
  for (const char* at_ms : {"1.0", "1e3", "-1", "\"5\"", "null", "18446744073709551616"}) {
    // The value is pasted in without quotes, so only the case that brings its own becomes a JSON
    // string.
    const std::string text = std::string(R"({"selected": ["a"], "archived": [{"id": "1",
        "name": "n", "path": "p", "reason": "revoked", "at_ms": )") +
                             at_ms + "}]}";
    EXPECT_EQ(load_spaces(text), SpacesLayout()) << at_ms;
  }
}

TEST(SpacesLayoutTest, FolderNamesMustBeSingleComponents) {
  const std::vector<std::string> cases = {
      R"({"selected": ["a"], "folder_name": "x/../../outside"})",
      R"({"selected": ["a"], "folder_name": ".."})",
      R"({"selected": ["a"], "folder_name": ""})",
      R"({"selected": ["a"], "archive_name": "."})",
      R"({"selected": ["a"], "archive_name": "a/b"})",
      R"({"selected": ["a"], "folders": {"1": {"folder": "../1", "server_name": "a"}}})",
      R"({"selected": ["a"], "folders": {"1": {"folder": "a\u0000b", "server_name": "a"}}})",
      R"({"selected": ["a"], "pending_archive": [{"id": "1", "name": "n", "folder": "..",
                                                  "reason": "revoked"}]})",
  };
  // The good `selected` in these texts must be lost together with the bad name.
  for (const std::string& text : cases) EXPECT_EQ(load_spaces(text), SpacesLayout()) << text;
  // A set-aside path is a path, not a folder name.
  EXPECT_EQ(load_spaces(R"({"archived": [{"id": "1", "name": "n", "path": "W/A/n",
                                        "reason": "revoked", "at_ms": 1}]})")
                .archived.size(),
            1u);
}

// The repeated "a" collapses in the set, and "future" is gone after the save because only the
// fields in `kFields` are written.
TEST(SpacesLayoutTest, SaveDropsUnknownKeysAndWritesEveryKey) {
  const TempDir dir;
  dir.write("spazi.json", R"({"selected": ["b", "a", "a"], "future": true})");
  ASSERT_TRUE(SpacesLayout::load(dir.path()).save(dir.path()));
  EXPECT_EQ(dir.read("spazi.json"), R"({
  "folder_name": null,
  "archive_name": null,
  "excluded": [],
  "selected": [
    "a",
    "b"
  ],
  "selection_v16": false,
  "evicting": [],
  "folders": {},
  "pending_archive": [],
  "archived": []
})");
}

TEST(SpacesLayoutTest, FailedSaveKeepsThePreviousFile) {
  const TempDir dir;
  ASSERT_TRUE(full_spaces_layout().save(dir.path()));
  // First failure: the temporary file cannot be opened, since a directory has its name.
  dir.mkdir("spazi.json.tmp");
  EXPECT_FALSE(SpacesLayout().save(dir.path()));
  EXPECT_EQ(dir.read("spazi.json"), kFullSpacesFile);
  ::rmdir(dir.at("spazi.json.tmp").c_str());

  // A failed rename leaves the temporary file, which the next save replaces.
  const TempDir other;
  // Second failure: the temporary file is written in full, but a file cannot be renamed over a
  // directory. The entry inside also keeps that directory from being empty.
  other.mkdir("spazi.json");
  other.write("spazi.json/keep", "x");
  EXPECT_FALSE(SpacesLayout().save(other.path()));
  EXPECT_EQ(other.read("spazi.json.tmp"), kEmptySpacesFile);
  EXPECT_EQ(other.read("spazi.json/keep"), "x");
}

TEST(SpacesLayoutTest, SaveIntoReadOnlyDirectoryFails) {
  // Root is not held back by the mode, so the save would succeed there.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const TempDir dir;
  ASSERT_TRUE(full_spaces_layout().save(dir.path()));
  ::chmod(dir.path().c_str(), 0500);
  // The directory can be entered but nothing can be created in it, so the save fails at its
  // temporary file. The existing file needs no write permission to be read back below.
  EXPECT_FALSE(SpacesLayout().save(dir.path()));
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(dir.read("spazi.json"), kFullSpacesFile);
}

// The starting sizes lie below, just under, at and above the limit. From 19 the push gives exactly
// 20 and nothing is dropped; from 20 one entry goes.
TEST(SpacesLayoutTest, PushArchivedKeepsTheNewestTwenty) {
  for (const int before : {0, 19, 20, 25}) {
    SpacesLayout layout;
    // Added to the vector directly, past the limit that `push_archived` applies, so that a list
    // can start with 25 entries.
    for (int n = 0; n < before; ++n) layout.archived.push_back(archived_entry(n));
    layout.push_archived(archived_entry(100));
    const std::size_t expected = std::min(before + 1, 20);
    ASSERT_EQ(layout.archived.size(), expected) << before;
    EXPECT_EQ(layout.archived.back(), archived_entry(100));
    if (before >= 20) {
      // From 25 the push makes 26 and drops entries 0 to 5, so the front is 6, which is 25 - 19.
      EXPECT_EQ(layout.archived.front(), archived_entry(before - 19)) << before;
    }
  }
}

TEST(SpacesLayoutTest, MigrateSelectionRunsOnce) {
  // With no folders the migration still counts as run: it returns true once, and the flag is what
  // has to be saved.
  SpacesLayout empty;
  EXPECT_TRUE(empty.migrate_selection());
  EXPECT_TRUE(empty.selection_v16);
  EXPECT_TRUE(empty.selected.empty());
  EXPECT_FALSE(empty.migrate_selection());

  // "b" has a folder but is excluded and stays out; "z" has no folder and remains selected.
  SpacesLayout layout;
  layout.folders = {{"a", {"A", "a"}}, {"b", {"B", "b"}}, {"c", {"C", "c"}}};
  layout.excluded = {"b"};
  layout.selected = {"z"};
  EXPECT_TRUE(layout.migrate_selection());
  EXPECT_EQ(layout.selected, (std::set<std::string>{"a", "c", "z"}));
  EXPECT_EQ(layout.excluded, (std::set<std::string>{"b"}));

  // A folder that appears after the migration is not selected by it, so "d" stays undecided until
  // `choose` is called.
  layout.folders["d"] = {"D", "d"};
  EXPECT_FALSE(layout.migrate_selection());
  EXPECT_FALSE(layout.selected.contains("d"));
}

// Ids move between `selected` and `excluded` without ever being in both. Removing one from
// `evicting` is left to the caller.
TEST(SpacesLayoutTest, ChooseKeepsAnIdInOneSet) {
  SpacesLayout layout;
  layout.excluded = {"x"};
  layout.evicting = {"x"};
  layout.choose("x", true);
  EXPECT_EQ(layout.selected, (std::set<std::string>{"x"}));
  EXPECT_TRUE(layout.excluded.empty());
  EXPECT_FALSE(layout.is_undecided("x"));
  layout.choose("x", false);
  // Choosing the same thing again changes nothing.
  layout.choose("x", false);
  EXPECT_TRUE(layout.selected.empty());
  EXPECT_EQ(layout.excluded, (std::set<std::string>{"x"}));
  EXPECT_FALSE(layout.is_undecided("x"));
  EXPECT_EQ(layout.evicting, (std::set<std::string>{"x"}));
}

// Only `selected` and `excluded` count as a decision. A folder on disk or a place in `evicting`
// does not, and an id in both sets is decided.
TEST(SpacesLayoutTest, UndecidedUntilChosen) {
  SpacesLayout layout;
  layout.folders = {{"f", {"F", "f"}}};
  layout.evicting = {"e"};
  layout.selected = {"s", "both"};
  layout.excluded = {"x", "both"};
  EXPECT_TRUE(layout.is_undecided("f"));
  EXPECT_TRUE(layout.is_undecided("e"));
  EXPECT_TRUE(layout.is_undecided("new"));
  EXPECT_FALSE(layout.is_undecided("s"));
  EXPECT_FALSE(layout.is_undecided("x"));
  EXPECT_FALSE(layout.is_undecided("both"));
}

// The same `kFields` that shape the file shape this text, so renaming a key changes both. Only the
// white space differs.
TEST(SpacesLayoutTest, ArchivedHistoryInCompactJsonForTheUi) {
  const SpacesLayout layout = full_spaces_layout();
  EXPECT_EQ(json::write_compact(json::to_value(layout.archived)),
            R"json([{"id":"3","name":"Progetti",)json"
            R"json("path":"Spazi di lavoro/Non più sincronizzati/Progetti (2025-03-14)",)json"
            R"json("reason":"revoked","at_ms":1741910400000}])json");
  // An empty history is an empty array, not null.
  EXPECT_EQ(json::write_compact(json::to_value(std::vector<ArchivedSpace>())), "[]");
}

// The capitalised names are for log lines and the lower-case ones for JSON. They are not
// interchangeable: a file with "Revoked" is refused in the load table.
TEST(ArchiveReasonTest, Names) {
  EXPECT_EQ(display_name(ArchiveReason::kRevoked), "Revoked");
  EXPECT_EQ(display_name(ArchiveReason::kDeselected), "Deselected");
  EXPECT_EQ(json::write_compact(json::to_value(ArchiveReason::kDeselected)), "\"deselected\"");
}

}  // namespace
}  // namespace corvessa::service::layout
