/*
 * Runs load, save, update and device_id against a real temporary directory and checks both their
 * answers and what is left on disk. The fixture's paths point into that directory, and a test may
 * move or remove the configuration folder before calling. Two parameterised suites plant pipes,
 * links and oversized files, once in place of the settings file, which must be moved aside, and
 * once in place of the save's temporary file, which must be replaced. The last tests call from
 * several threads, where only the writers' shared lock keeps one load and save from overlapping
 * another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/settings/settings.h"
#include "desktop/testing/fake_paths.h"
#include "platform/testing/temp_dir.h"
#include "service/log/logfile.h"
#include "service/testing/planted_pipe.h"

namespace corvessa::desktop::settings {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class SettingsFileTest : public ::testing::Test {
 protected:
  // The file name is spelled out here rather than taken from the code, so a renamed settings file
  // fails these tests instead of silently orphaning the users' settings.
  std::string file_text() const { return dir_.read("config/impostazioni.json"); }
  // Goes around save, so that a test can store text to_file_text would not produce, such as an
  // unknown key or a value of the wrong type.
  void write_file(std::string_view text) const {
    dir_.mkdir("config");
    dir_.write("config/impostazioni.json", text);
  }

  platform::testing::TempDir dir_;
  // Must stay below dir_: members are initialised in the order they are declared, and this one is
  // built from dir_'s path.
  testing::FakePaths paths_{dir_.path()};
};

TEST_F(SettingsFileTest, TheFileLivesInTheConfigurationFolder) {
  EXPECT_EQ(path(paths_), std::filesystem::path(dir_.at("config/impostazioni.json")));
  paths_.config_.reset();
  EXPECT_EQ(path(paths_), std::nullopt);
}

TEST_F(SettingsFileTest, WithoutAConfigurationFolderNothingIsStored) {
  paths_.config_.reset();
  EXPECT_EQ(load(paths_), Settings{});
  const auto saved = save(paths_, Settings{.language = "en"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            (platform::FsError{"cartella di configurazione", platform::FsErrorKind::kOther}));
  // The change is applied to default settings, since load has no file to read; it is the save
  // afterwards that fails, and its error is what update returns.
  const auto updated = update(paths_, [](Settings& s) { s.theme = "dark"; });
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message, "cartella di configurazione");
  // An identifier all the same, and the same one while it cannot be stored:
  // the server must keep seeing one device.
  const std::string id = device_id(paths_);
  // 32 hexadecimal digits and 4 hyphens make 36. The save fails, so device_id keeps the identifier
  // in its static map, and the second call finds it there.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(device_id(paths_), id);
}

TEST_F(SettingsFileTest, ASaveCreatesTheFolderForTheUserAloneAndLeavesNoTemporaryFile) {
  // No part of this path exists yet, so the save has to create the whole chain of folders and not
  // just the last one.
  paths_.config_ = dir_.at("xdg/config/it.corvessa.desktop");
  ASSERT_TRUE(save(paths_, Settings{.language = "it"}));
  EXPECT_EQ(dir_.mode("xdg/config/it.corvessa.desktop"), 0700);
  EXPECT_THAT(dir_.names("xdg/config/it.corvessa.desktop"), ElementsAre("impostazioni.json"));
  EXPECT_EQ(load(paths_), Settings{.language = "it"});

  // Every save restricts the folder again, and replaces a left-over temporary file.
  ::chmod(dir_.at("xdg/config/it.corvessa.desktop").c_str(), 0755);
  // Cut-off JSON, as an interrupted save could leave it. It must neither be read as settings nor
  // stop the next save.
  dir_.write("xdg/config/it.corvessa.desktop/impostazioni.json.tmp", "{\"language\": ");
  ASSERT_TRUE(save(paths_, Settings{.language = "en"}));
  EXPECT_EQ(dir_.mode("xdg/config/it.corvessa.desktop"), 0700);
  EXPECT_THAT(dir_.names("xdg/config/it.corvessa.desktop"), ElementsAre("impostazioni.json"));
  EXPECT_EQ(load(paths_), Settings{.language = "en"});
}

TEST_F(SettingsFileTest, AFolderThatCannotBeMadeFailsTheSaveAndKeepsNothing) {
  // A regular file where a parent folder is needed: creating the folder below it fails, and the
  // save returns before any text is written.
  dir_.write("taken", "a file");
  paths_.config_ = dir_.at("taken/config");
  const auto saved = save(paths_, Settings{.language = "it"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, platform::FsErrorKind::kNotADirectory);
  EXPECT_EQ(load(paths_), Settings{});
}

TEST_F(SettingsFileTest, AFailedUpdateLeavesTheFileAsItWas) {
  ASSERT_TRUE(save(paths_, Settings{.local_root = "/home/mario/Corvessa"}));
  const std::string before = file_text();
  // The byte 0xFF cannot occur in UTF-8, so to_file_text gives nothing. The save makes the text
  // before it touches the old file; in the other order a failure here could already have moved
  // that file.
  EXPECT_FALSE(update(paths_, [](Settings& s) { s.local_root = "/home/mario/\xFF"; }));
  EXPECT_EQ(file_text(), before);
}

TEST_F(SettingsFileTest, AnUpdateKeepsWhatTheApplicationNeverWritesAndDropsUnknownKeys) {
  write_file(
      R"({"language": "en", "update_channel": "beta", "links": {"guide": "https://g.example"},
                 "retired_key": true})");
  const auto updated = update(paths_, [](Settings& s) { s.theme = "light"; });
  ASSERT_TRUE(updated);
  const Settings expected{
      .language = "en",
      .update_channel = "beta",
      .links = std::map<std::string, std::string>{{"guide", "https://g.example"}},
      .theme = "light"};
  EXPECT_EQ(*updated, expected);
  EXPECT_EQ(load(paths_), expected);
  // Compares the bytes and not just the parsed record: the whole file is written again from
  // Settings, which has no place for retired_key, and fields that were missing now appear as null.
  EXPECT_EQ(file_text(), expected.to_file_text());
}

// What another process may put in the file's place.
enum class Planted { kPipe, kLinkToZero, kLinkToFile, kHuge, kFolder };

// A failed ASSERT ends only this helper, and the calling test runs on without the planted item.
void plant(const platform::testing::TempDir& dir, const std::string& name, Planted what) {
  const std::string at = dir.at(name);
  switch (what) {
    case Planted::kPipe:
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
      break;
    case Planted::kLinkToZero:
      // /dev/zero has no end, so a reader that followed the link and read to the end would never
      // return.
      ASSERT_EQ(::symlink("/dev/zero", at.c_str()), 0);
      break;
    case Planted::kLinkToFile:
      // The target holds valid settings on purpose: a load that followed the link would return the
      // dark theme instead of the defaults, and the test would notice.
      dir.write("elsewhere.json", R"({"theme": "dark"})");
      ASSERT_EQ(::symlink(dir.at("elsewhere.json").c_str(), at.c_str()), 0);
      break;
    case Planted::kHuge:
      dir.write(name, "{}");
      // Grows the two-byte file to 64 MiB, well beyond the few MiB the reader accepts; the added
      // part reads as zero bytes.
      std::filesystem::resize_file(at, 64 * 1024 * 1024);
      break;
    case Planted::kFolder:
      dir.mkdir(name);
      // The file inside lets a test check that the folder's content survived, and keeps the folder
      // from being removed as an empty one.
      dir.write(name + "/dentro", "x");
      break;
  }
}

class PlantedSettingsTest : public SettingsFileTest,
                            public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedSettingsTest, AnythingButASmallFileReadsAsUnreadableAndIsKeptAside) {
  dir_.mkdir("config");
  plant(dir_, "config/impostazioni.json", GetParam());
  // Only to end a read that would hang: the item is planted already.
  const service::testing::PlantedPipe peer(dir_.at("config/impostazioni.json"));
  // A value load cannot return here, so that a load that never finished is not mistaken for one
  // that gave the defaults.
  Settings loaded{.language = "?"};
  EXPECT_TRUE(peer.returns_by_itself([&] { loaded = load(paths_); }));
  EXPECT_EQ(loaded, Settings{});

  ASSERT_TRUE(update(paths_, [](Settings& s) { s.language = "it"; }));
  EXPECT_EQ(load(paths_), Settings{.language = "it"});
  // The new settings file and the planted item under its new name. The link's target lies outside
  // this folder and is not counted.
  EXPECT_EQ(dir_.names("config").size(), 2u);
  // Renaming a link moves the link itself, so the file it points to must keep its bytes.
  if (GetParam() == Planted::kLinkToFile) {
    EXPECT_EQ(dir_.read("elsewhere.json"), R"({"theme": "dark"})");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedSettingsTest,
                         ::testing::Values(Planted::kPipe, Planted::kLinkToZero,
                                           Planted::kLinkToFile, Planted::kHuge, Planted::kFolder));

class PlantedTemporaryTest : public SettingsFileTest,
                             public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedTemporaryTest, AStaleTemporaryOfAnyKindGivesWayToTheSave) {
  dir_.mkdir("config");
  plant(dir_, "config/impostazioni.json.tmp", GetParam());

  const std::string id = device_id(paths_);
  // Asks the file, because device_id alone proves little: it would repeat the same identifier from
  // memory even if the save had failed.
  EXPECT_EQ(load(paths_).device_id, id);
  EXPECT_EQ(device_id(paths_), id);
  EXPECT_THAT(dir_.names("config"), ElementsAre("impostazioni.json"));
  // Never written through.
  if (GetParam() == Planted::kLinkToFile) {
    EXPECT_EQ(dir_.read("elsewhere.json"), R"({"theme": "dark"})");
  }
}

// kFolder is missing because a folder with content does not give way to the save; the next test
// covers it.
INSTANTIATE_TEST_SUITE_P(Kinds, PlantedTemporaryTest,
                         ::testing::Values(Planted::kPipe, Planted::kLinkToZero,
                                           Planted::kLinkToFile, Planted::kHuge));

TEST_F(SettingsFileTest, AFolderInPlaceOfTheTemporaryIsKeptWithWhatItHolds) {
  dir_.mkdir("config");
  ASSERT_TRUE(update(paths_, [](Settings& s) { s.theme = "dark"; }));
  plant(dir_, "config/impostazioni.json.tmp", Planted::kFolder);

  // The folder occupies the name the save needs for its temporary file, so the save fails and the
  // dark theme stored before must remain.
  EXPECT_FALSE(update(paths_, [](Settings& s) { s.theme = "light"; }));
  EXPECT_EQ(load(paths_), Settings{.theme = "dark"});
  EXPECT_EQ(dir_.read("config/impostazioni.json.tmp/dentro"), "x");
  const std::string id = device_id(paths_);
  EXPECT_EQ(device_id(paths_), id);
}

TEST_F(SettingsFileTest, AnUnreadableFileIsKeptAsideWhenTheNextSaveReplacesIt) {
  ASSERT_TRUE(service::logfile::init(dir_.at("logs")));
  // Well-formed JSON, but "no" is not a boolean, and one wrong value makes the whole text
  // unreadable. The server address in it is the kind of thing a plain overwrite would lose.
  const std::string unreadable = R"({"server_url": "https://a.example", "notifications": "no"})";
  write_file(unreadable);

  // Loading says nothing and touches nothing.
  EXPECT_EQ(load(paths_), Settings{});
  EXPECT_THAT(dir_.names("config"), ElementsAre("impostazioni.json"));
  EXPECT_EQ(file_text(), unreadable);

  ASSERT_TRUE(update(paths_, [](Settings& s) { s.language = "it"; }));
  const auto names = dir_.names("config");
  // The suffix ends in the time in milliseconds since 1970, which has 13 digits for any date from
  // 2001 to 2286.
  ASSERT_THAT(names, ElementsAre("impostazioni.json",
                                 MatchesRegex(R"(impostazioni\.json\.illeggibile-[0-9]{13})")));
  EXPECT_EQ(dir_.read("config/" + names[1]), unreadable);
  EXPECT_EQ(load(paths_), Settings{.language = "it"});
  EXPECT_THAT(dir_.read("logs/corvessa.log"),
              ::testing::HasSubstr("AVVISO file delle impostazioni illeggibile, conservato come " +
                                   names[1] + "\n"));

  // A readable file is simply replaced.
  ASSERT_TRUE(update(paths_, [](Settings& s) { s.language = "en"; }));
  // Still the same two names: the file written by the last update parses, so keep_unreadable_aside
  // returns without renaming it.
  EXPECT_EQ(dir_.names("config").size(), 2u);
}

TEST_F(SettingsFileTest, TheDeviceIdentifierIsMadeOnceAndThenKept) {
  const std::string id = device_id(paths_);
  // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
  EXPECT_THAT(id,
              MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_EQ(device_id(paths_), id);
  EXPECT_EQ(load(paths_).device_id, id);

  // Whatever form a stored identifier has, it is given back unchanged.
  ASSERT_TRUE(save(paths_, Settings{.device_id = "NOT a uuid"}));
  EXPECT_EQ(device_id(paths_), "NOT a uuid");
}

TEST_F(SettingsFileTest, ConcurrentFirstCallsAgreeOnOneDeviceIdentifier) {
  constexpr int kThreads = 8;
  // Sized in advance, so each thread writes an element of its own and the vector needs no lock.
  std::vector<std::string> ids(kThreads);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { ids[i] = device_id(paths_); });
  }
  // Destroying a jthread joins it, so after this line every identifier is written and can be read.
  threads.clear();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_EQ(load(paths_).device_id, ids.front());
}

TEST_F(SettingsFileTest, ConcurrentUpdatesLoseNoChange) {
  constexpr int kThreads = 4;
  constexpr int kUpdates = 20;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int u = 0; u < kUpdates; ++u) {
        // The change runs while the writer lock is held. That lock is not recursive, so a change
        // must not itself call save, update or device_id.
        EXPECT_TRUE(update(paths_, [&](Settings& s) {
          if (!s.exclusions) s.exclusions.emplace();
          s.exclusions->push_back(std::to_string(t) + "/" + std::to_string(u));
        }));
      }
    });
  }
  threads.clear();
  const auto exclusions = load(paths_).exclusions.value_or(std::vector<std::string>{});
  // Each entry is unique, from "0/0" to "3/19", so 4 threads with 20 updates must leave 80. Two
  // updates that loaded the same file would lose one entry.
  EXPECT_EQ(std::set<std::string>(exclusions.begin(), exclusions.end()).size(),
            static_cast<std::size_t>(kThreads * kUpdates));
}

}  // namespace
}  // namespace corvessa::desktop::settings
