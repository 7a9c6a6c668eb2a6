/*
 * Pins the on-disk form and the version migration of `PleskLayout`. The golden tests write a
 * layout into a temporary directory and compare the exact bytes, then load it back, so a changed
 * key, key order or indentation shows up here. The load table feeds hand-written texts through
 * `load_text` and expects either the parsed layout or the default one, with nothing in between.
 * The remaining tests make a save fail and step layouts through `migrate_version` twice.
 */
#include "service/layout/plesk_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace corvessa::service::layout {
namespace {

using platform::testing::TempDir;

// Absent names are written as null rather than left out, and the keys stand in `kFields` order.
// The text ends at the brace, so a trailing newline in the file would fail the comparison.
constexpr std::string_view kEmptyFile = R"json({
  "folder_name": null,
  "aside_name": null,
  "deselected": false,
  "folder_id": null,
  "created": false,
  "pending_removal": null,
  "version": 0,
  "ask_continue": false,
  "ask_notified": false,
  "archive_name": null,
  "pending_archive": null
})json";

// Every field differs from its default, so one missing from `kFields` would break the round trip.
PleskLayout full_layout() {
  return PleskLayout{
      .folder_name = "Backup Plesk",
      .aside_name = "Backup Plesk - copie locali",
      .deselected = true,
      .folder_id = "plesk-77",
      .created = true,
      .pending_removal = "Backup Plesk (Corvessa)",
      .version = 1,
      .ask_continue = true,
      .ask_notified = true,
      .archive_name = "Non più sincronizzati",
      .pending_archive = "Backup \"vecchio\"",
  };
}

constexpr std::string_view kFullFile = R"json({
  "folder_name": "Backup Plesk",
  "aside_name": "Backup Plesk - copie locali",
  "deselected": true,
  "folder_id": "plesk-77",
  "created": true,
  "pending_removal": "Backup Plesk (Corvessa)",
  "version": 1,
  "ask_continue": true,
  "ask_notified": true,
  "archive_name": "Non più sincronizzati",
  "pending_archive": "Backup \"vecchio\""
})json";

// The layout is returned by value, so it outlives the directory, which is gone when this returns.
PleskLayout load_text(std::string_view text) {
  const TempDir dir;
  dir.write(PleskLayout::kFile, text);
  return PleskLayout::load(dir.path());
}

TEST(PleskLayoutTest, GoldenBytes) {
  const TempDir dir;
  ASSERT_TRUE(PleskLayout().save(dir.path()));
  EXPECT_EQ(dir.read("backup-plesk.json"), kEmptyFile);
  ASSERT_TRUE(full_layout().save(dir.path()));
  // This save goes over the file of the previous one, so it also shows that an existing file is
  // replaced whole.
  EXPECT_EQ(dir.read("backup-plesk.json"), kFullFile);
  EXPECT_FALSE(dir.exists("backup-plesk.json.tmp"));
  EXPECT_EQ(PleskLayout::load(dir.path()), full_layout());
}

TEST(PleskLayoutTest, LoadTable) {
  const PleskLayout empty;
  const PleskLayout version_one{.version = 1};
  const PleskLayout named{.folder_name = "Backup Plesk", .created = true};
  struct Case {
    std::string text;
    PleskLayout expected;
  };
  // Bad texts carry version 1 where they can, so a load that kept the good part would differ from
  // `empty`. The number 4294967296 is 2^32, one more than `version` can hold. Unknown keys are
  // skipped, but a repeated key, or null for a flag, discards the file.
  const std::vector<Case> cases = {
      {R"({"version": 1})", version_one},
      {R"({"created": true, "folder_name": "Backup Plesk", "nuovo": [1, 2]})", named},
      {R"({"version": 1, "folder_name": null, "archive_name": null})", version_one},
      {R"({"version": 1, "version": 1})", empty},
      {R"({"version": 4294967296})", empty},
      {R"({"version": -1})", empty},
      {R"({"version": 1, "deselected": null})", empty},
      {R"({"version": 1, "folder_id": 7})", empty},
      {R"({"version": 1} trailing)", empty},
      {"{\"version\": 1, \"folder_name\": \"\xff\"}", empty},
      {"", empty},
      {R"({"version": 1, "folder_name": "../../outside"})", empty},
      {R"({"version": 1, "pending_removal": ".."})", empty},
      {R"({"version": 1, "pending_archive": "a/b"})", empty},
      {R"({"version": 1, "aside_name": ""})", empty},
      {R"({"version": 1, "archive_name": "."})", empty},
      // A server id is no folder name.
      {R"({"version": 1, "folder_id": "a/b"})", PleskLayout{.folder_id = "a/b", .version = 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(load_text(c.text), c.expected) << c.text;
}

TEST(PleskLayoutTest, FailedSaveKeepsThePreviousFile) {
  const TempDir dir;
  ASSERT_TRUE(full_layout().save(dir.path()));
  // A directory under the temporary name stops the save before the real file is touched.
  dir.mkdir("backup-plesk.json.tmp");
  EXPECT_FALSE(PleskLayout().save(dir.path()));
  EXPECT_EQ(dir.read("backup-plesk.json"), kFullFile);
}

TEST(PleskLayoutTest, MigrationTable) {
  struct Case {
    PleskLayout before;
    PleskLayout after;
    std::optional<std::string_view> line;
  };
  const std::string_view ask =
      "cartella Backup Plesk: dalla 1.4.0 esclusa di default, si chiede se continuare";
  const std::string_view excluded = "cartella Backup Plesk: esclusa di default (1.4.0)";
  // The line follows `ask_continue` as it stands after the rules, not the folder: the fourth case
  // has no folder and is deselected, yet gives `ask` because the flag was already set. Version 2
  // is left as it is, not brought down to 1.
  const std::vector<Case> cases = {
      {{}, {.deselected = true, .version = 1}, excluded},
      {{.folder_name = "B"}, {.folder_name = "B", .version = 1, .ask_continue = true}, ask},
      {{.folder_name = "B", .deselected = true},
       {.folder_name = "B", .deselected = true, .version = 1},
       excluded},
      {{.ask_continue = true}, {.deselected = true, .version = 1, .ask_continue = true}, ask},
      {{.folder_name = "B", .version = 1}, {.folder_name = "B", .version = 1}, std::nullopt},
      {{.version = 2}, {.version = 2}, std::nullopt},
  };
  for (const Case& c : cases) {
    PleskLayout layout = c.before;
    EXPECT_EQ(layout.migrate_version(), c.line);
    EXPECT_EQ(layout, c.after);
    // The first call has left the version above 0, so a second one gives no line.
    EXPECT_EQ(layout.migrate_version(), std::nullopt);
  }
}

}  // namespace
}  // namespace corvessa::service::layout
