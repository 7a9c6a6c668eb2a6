/*
 * Checks how `SharesLayout` is written to and read from "condivisi.json". Golden texts fix the
 * bytes of an empty and a filled layout, and the load table covers the object and array forms next
 * to texts that must give an empty layout. Another test loads an incomplete file and saves it
 * again to see what is normalised. The last two make a save fail in different ways and expect the
 * earlier file unchanged.
 */
#include "service/layout/shares_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace corvessa::service::layout {
namespace {

using platform::testing::TempDir;

// Empty sets, maps and lists stay on one line as [] or {}, whereas filled ones are spread over
// several.
constexpr std::string_view kEmptySharesFile = R"json({
  "folder_name": null,
  "aside_name": null,
  "selected": [],
  "known": [],
  "folders": {},
  "pending_removal": []
})json";

// The two folders have opposite flags, so mixing up `edit` and `created` would show. The ids are
// given out of order on purpose of the comparison below: sets and maps sort them, the removal
// queue does not.
SharesLayout full_shares_layout() {
  SharesLayout layout;
  layout.folder_name = "Condivisi con me";
  layout.aside_name = "Copie locali non sincronizzate";
  layout.selected = {"12"};
  layout.known = {"9", "12", "100"};
  layout.folders = {{"12", {"Report (di Ufficio)", "Report", "Ufficio", true, false}},
                    {"100", {"Foto (di José)", "Foto", "José", false, true}}};
  layout.pending_removal = {{"9", "Vecchio (di Anna)"}, {"3", "Altro (di Bea)"}};
  return layout;
}

// Ids sort as text, not as numbers, hence "100", "12", "9". In `pending_removal` "9" stays before
// "3", because that order is the queue's.
constexpr std::string_view kFullSharesFile = R"json({
  "folder_name": "Condivisi con me",
  "aside_name": "Copie locali non sincronizzate",
  "selected": [
    "12"
  ],
  "known": [
    "100",
    "12",
    "9"
  ],
  "folders": {
    "100": {
      "folder": "Foto (di José)",
      "server_name": "Foto",
      "owner": "José",
      "edit": false,
      "created": true
    },
    "12": {
      "folder": "Report (di Ufficio)",
      "server_name": "Report",
      "owner": "Ufficio",
      "edit": true,
      "created": false
    }
  },
  "pending_removal": [
    {
      "id": "9",
      "folder": "Vecchio (di Anna)"
    },
    {
      "id": "3",
      "folder": "Altro (di Bea)"
    }
  ]
})json";

SharesLayout load_shares(std::string_view text) {
  const TempDir dir;
  dir.write(SharesLayout::kFile, text);
  return SharesLayout::load(dir.path());
}

TEST(SharesLayoutTest, GoldenBytes) {
  const TempDir dir;
  ASSERT_TRUE(SharesLayout().save(dir.path()));
  EXPECT_EQ(dir.read("condivisi.json"), kEmptySharesFile);
  ASSERT_TRUE(full_shares_layout().save(dir.path()));
  EXPECT_EQ(dir.read("condivisi.json"), kFullSharesFile);
  EXPECT_FALSE(dir.exists("condivisi.json.tmp"));
  // Set order does not matter to this comparison, but the order of `pending_removal` does.
  EXPECT_EQ(SharesLayout::load(dir.path()), full_shares_layout());
}

TEST(SharesLayoutTest, MissingFileLoadsEmpty) {
  const TempDir dir;
  EXPECT_EQ(SharesLayout::load(dir.path()), SharesLayout());
}

// Rejected texts also hold a valid `known` or similar good part, so keeping half of a bad file
// would not pass for `empty`.
TEST(SharesLayoutTest, LoadTable) {
  SharesLayout short_folder;
  short_folder.folders = {{"5", {"F", "n", "o", false, false}}};
  SharesLayout known;
  known.known = {"1", "2"};
  SharesLayout named;
  named.folder_name = "Condivisi";
  SharesLayout pending;
  pending.pending_removal = {{"1", "F"}};
  const SharesLayout empty;

  struct Case {
    std::string text;
    SharesLayout expected;
  };
  // The array form follows `kFields` order. At the top it may stop early, as in ["Condivisi"], but
  // a share's folder needs exactly five values: four or six discard the file. In the object form
  // `edit` and `created` may be missing, though not null.
  const std::vector<Case> cases = {
      {R"({"folders": {"5": {"folder": "F", "server_name": "n", "owner": "o"}}})", short_folder},
      {R"({"folders": {"5": ["F", "n", "o", false, false]}})", short_folder},
      {R"({"known": ["2", "1", "2"], "more": null})", known},
      {R"({"folder_name": "Condivisi", "aside_name": null})", named},
      {R"(["Condivisi"])", named},
      {R"({"pending_removal": [{"folder": "F", "id": "1", "x": 0}]})", pending},
      // One bad entry discards everything.
      {R"({"known": ["1"], "folders": {"5": {"folder": "F", "server_name": "n"}}})", empty},
      {R"({"known": ["1"], "pending_removal": [{"id": "1"}]})", empty},
      {R"({"known": ["1"], "folders": {"5": {"folder": "F", "server_name": "n", "owner": "o",
                                              "edit": null}}})",
       empty},
      {R"({"known": ["1"], "folders": {"5": {"folder": "F", "server_name": "n", "owner": "o",
                                              "created": "yes"}}})",
       empty},
      {R"({"known": ["1"], "folders": {"5": ["F", "n", "o", false]}})", empty},
      {R"({"known": ["1"], "folders": {"5": ["F", "n", "o", false, false, 1]}})", empty},
      {R"({"known": ["1"], "known": ["2"]})", empty},
      {R"({"known": ["1"], "pending_removal": [["1"]]})", empty},
      {R"({"known": ["1"]}])", empty},
      {R"({"known": ["1"], "folder_name": "../outside"})", empty},
      {R"({"known": ["1"], "aside_name": ".."})", empty},
      {R"({"known": ["1"], "folders": {"5": {"folder": "a/b", "server_name": "n",
                                              "owner": "o"}}})",
       empty},
      {R"({"known": ["1"], "pending_removal": [{"id": "1", "folder": ""}]})", empty},
  };
  for (const Case& c : cases) EXPECT_EQ(load_shares(c.text), c.expected) << c.text;
}

// Loading and saving again drops the unknown keys "old" and "later", adds the two missing flags as
// false and sorts `known`.
TEST(SharesLayoutTest, ShortFolderEntryIsSavedWithAllKeys) {
  const TempDir dir;
  dir.write("condivisi.json", R"({"aside_name": null, "known": ["b", "a"], "old": 1,
      "folders": {"5": {"folder": "F", "server_name": "n", "owner": "o", "later": 2}}})");
  ASSERT_TRUE(SharesLayout::load(dir.path()).save(dir.path()));
  EXPECT_EQ(dir.read("condivisi.json"), R"json({
  "folder_name": null,
  "aside_name": null,
  "selected": [],
  "known": [
    "a",
    "b"
  ],
  "folders": {
    "5": {
      "folder": "F",
      "server_name": "n",
      "owner": "o",
      "edit": false,
      "created": false
    }
  },
  "pending_removal": []
})json");
}

TEST(SharesLayoutTest, FailedSaveKeepsThePreviousFile) {
  const TempDir dir;
  ASSERT_TRUE(full_shares_layout().save(dir.path()));
  // The temporary name is taken by a directory, so the new text cannot be written and the old file
  // is never replaced.
  dir.mkdir("condivisi.json.tmp");
  EXPECT_FALSE(SharesLayout().save(dir.path()));
  EXPECT_EQ(dir.read("condivisi.json"), kFullSharesFile);
}

TEST(SharesLayoutTest, SaveIntoReadOnlyDirectoryFails) {
  // For root the save below would succeed despite the mode, and the expectation would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const TempDir dir;
  ASSERT_TRUE(full_shares_layout().save(dir.path()));
  ::chmod(dir.path().c_str(), 0500);
  // Mode 0500 lets the owner list and enter the directory but not create the temporary file in it.
  // The write permission is given back afterwards, since entries cannot be deleted without it.
  EXPECT_FALSE(SharesLayout().save(dir.path()));
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(dir.read("condivisi.json"), kFullSharesFile);
}

}  // namespace
}  // namespace corvessa::service::layout
