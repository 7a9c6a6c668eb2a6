/*
 * Covers what the engine does with files left in its staging folder: old files set aside under a
 * recorded intent, partial downloads, and files that do not belong there. The leftovers are either
 * written by hand before a cycle or produced by a child process that ends at a named crash point,
 * after which the engine is reopened on what remains. The checks then look at the user's tree, the
 * staging folder and the stored intents, since content must not vanish and a settled intent must
 * not stay behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/exec/crash_point.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/testing/crash_child.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::hash_of;
using engine::testing::run_until_crash;
using events::EngineEvent;
namespace call = protocol::testing::call;

bool exists(const EngineHarness& h, std::string_view rel) {
  return std::filesystem::exists(h.at(rel));
}

// What a download interrupted after the set-aside leaves: the old file in
// the staging folder under its recorded intent.
TEST(Recovery, SetAsideFilesAreFinishedOrPutBack) {
  // expected_matches chooses the set-aside content: "vecchio", whose hash the intent records, or
  // "modificato", which exists nowhere else and therefore has to survive.
  struct Case {
    std::string_view name;
    bool aside_present;
    bool expected_matches;
    bool home_taken;
    bool home_folder_gone;
    std::string_view restored_at;  // empty: the file is gone for good
    bool conflict;
  };
  const Case cases[] = {
      {"aside gone", false, false, false, false, "", false},
      {"expected content", true, true, false, false, "", false},
      {"changed, home free", true, false, false, false, "docs/a.txt", false},
      {"changed, home taken", true, false, true, false, "", true},
      {"changed, folder gone", true, false, false, true, "a.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.mkdir(".~sync-staging");
    if (!c.home_folder_gone) h.mkdir("docs");
    if (c.home_taken) h.write("docs/a.txt", "nuovo");
    const std::string aside = ".~sync-staging/old-1";
    if (c.aside_present) h.write(aside, c.expected_matches ? "vecchio" : "modificato");
    {
      db::Db db = h.open_db();
      // The row ties the staged name to its home, docs/a.txt, and to the hash the old file is
      // expected to have; the file's own name says nothing of either.
      ASSERT_TRUE(db::intent_insert(db, aside, "docs/a.txt", hash_of("vecchio").text()));
    }
    h.sync();
    EXPECT_FALSE(exists(h, aside));
    db::Db db = h.open_db();
    // Every case, whatever becomes of the file, has to be settled within one cycle with no intent
    // left to repeat.
    EXPECT_TRUE(db::intent_load(db)->empty());
    if (!c.restored_at.empty()) {
      // With docs missing, docs/a.txt comes back in the root as a.txt; otherwise it returns to its
      // old path.
      EXPECT_EQ(h.local().at(std::string(c.restored_at)).content, "modificato");
    }
    const auto conflicts = h.sink().of<EngineEvent::Conflict>();
    ASSERT_EQ(conflicts.size(), c.conflict ? 1u : 0u);
    if (c.conflict) {
      EXPECT_EQ(conflicts[0].path, "docs/a.txt");
      // Both contents survive: the file that took the home path keeps it, and the set-aside one
      // becomes the copy.
      EXPECT_EQ(h.local().at(conflicts[0].conflict_copy).content, "modificato");
      EXPECT_EQ(h.local().at("docs/a.txt").content, "nuovo");
    }
  }
}

TEST(Recovery, TheCleanUpKeepsLiveDownloadsAndRescuesForeignFiles) {
  EngineHarness h;
  const auto live = h.archive().put_file("a.txt", "uno");
  h.archive().make_folder("cartella");
  h.run();
  // The names combine a node with a revision. The first matches what the server has now, the
  // second has the same node with another revision, and the third belongs to a folder, which has
  // no content to download; only the first is worth keeping.
  const std::string live_name = Engine::dl_name(live.id.text(), live.revision.text());
  const std::string stale_name = Engine::dl_name(live.id.text(), "vecchia");
  const std::string folder_name = Engine::dl_name(h.archive().find("cartella")->id.text(), "1");
  for (const std::string& name :
       {live_name, stale_name, folder_name, std::string("old-9"), std::string("appunti.txt")}) {
    h.write(".~sync-staging/" + name, "x");
  }
  {
    db::Db db = h.open_db();
    // No expected hash is recorded, so the content cannot be recognised as the old one and has to
    // go back to b.txt.
    ASSERT_TRUE(db::intent_insert(db, ".~sync-staging/old-9", "b.txt", std::nullopt));
  }
  // The recorded set-aside file goes back before the clean-up looks.
  h.sync();
  EXPECT_TRUE(exists(h, ".~sync-staging/" + live_name));
  EXPECT_FALSE(exists(h, ".~sync-staging/" + stale_name));
  EXPECT_FALSE(exists(h, ".~sync-staging/" + folder_name));
  EXPECT_FALSE(exists(h, ".~sync-staging/appunti.txt"));
  // The file that is no download of the engine's moves into the user's tree instead of being
  // deleted, under a fixed name.
  EXPECT_EQ(h.local().at("file recuperato").content, "x");
  EXPECT_EQ(h.local().at("b.txt").content, "x");

  // A second such file finds that fixed name taken by the first, so it has to arrive as a conflict
  // copy beside it.
  h.write(".~sync-staging/altro.txt", "y");
  h.sync();
  const auto conflicts = h.sink().of<EngineEvent::Conflict>();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].path, "file recuperato");
  EXPECT_EQ(h.local().at(conflicts[0].conflict_copy).content, "y");
}

// A server edit of a synchronised file, its download interrupted before and
// after the new file is in place: nothing is lost and the placed file is
// adopted without a second download.
TEST(Recovery, AnInterruptedDownloadLosesNothing) {
  for (const std::string_view point : {kCrashSetAside, kCrashPlaced}) {
    SCOPED_TRACE(point);
    EngineHarness h;
    h.sync();
    h.archive().put_file("a.txt", "vecchio");
    h.write("a.txt", "vecchio");
    h.mark_synced({"a.txt"});
    h.archive().put_file("a.txt", "nuovo");
    // The cycle runs in a child process, so the archive in this process records none of its calls.
    // That is why an empty list of downloads further down proves that the placed file was adopted.
    ASSERT_EQ(run_until_crash(point, [&] { h.sync(); }), kCrashExitStatus);

    h.reopen();
    h.run();
    EXPECT_EQ(h.local().at("a.txt").content, "nuovo");
    EXPECT_TRUE(h.in_step());
    if (point == kCrashPlaced) {
      EXPECT_TRUE(h.archive().calls_of<call::Download>().empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(h.at(".~sync-staging")));
    db::Db db = h.open_db();
    EXPECT_TRUE(db::intent_load(db)->empty());
    // The row must hold the new hash, or a later cycle would still take the file for the old
    // version.
    EXPECT_EQ(model::base_load(db)->at(h.archive().find("a.txt")->id).sha256, hash_of("nuovo"));
  }
}

}  // namespace
}  // namespace corvessa::engine::exec
