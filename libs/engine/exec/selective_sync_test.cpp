/*
 * Runs the engine against a temporary tree and a fake server to check how local copies of
 * online-only folders are freed. Most tests synchronise a folder "d", choose it, run a cycle and
 * then compare four things: the files on disk, the set-aside area, the server's content and the
 * rows or markers in the database. Edits, an upload pause, a file budget and a crash are put in
 * the way, and the last test frees copies through evict_all_step instead of a choice.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/db/meta.h"
#include "engine/exec/crash_point.h"
#include "engine/model/base_row.h"
#include "engine/testing/crash_child.h"
#include "engine/testing/engine_harness.h"

// Folders kept online only: their local copies freed, then hidden.
namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::run_until_crash;
using events::EngineEvent;
namespace call = protocol::testing::call;

// "d" with files "d/f<i>.txt", synchronised on both sides.
void synced_folder(EngineHarness& h, int files) {
  h.archive().make_folder("d");
  h.mkdir("d");
  std::vector<std::string> synced = {"d"};
  for (int i = 0; i < files; ++i) {
    const std::string path = "d/f" + std::to_string(i) + ".txt";
    h.archive().put_file(path, "uno");
    h.write(path, "uno");
    synced.push_back(path);
  }
  // Records both sides as already in step, so that the first cycle has nothing to transfer. The
  // folder has a row too: n files give n + 1 rows.
  h.mark_synced(synced);
}

void exclude(EngineHarness& h, std::string_view path) {
  ASSERT_TRUE(h.engine().set_selective_exclusions({h.archive().find(path)->id}));
}

std::size_t base_rows(const EngineHarness& h) {
  db::Db db = h.open_db();
  return model::base_load(db)->size();
}

// The content of every file moved into the local-copies area.
std::vector<std::string> aside_contents(const EngineHarness& h) {
  std::vector<std::string> contents;
  // The iteration order is unspecified; the callers each expect a single file, so no sorting is
  // needed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(h.aside_dir())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    contents.push_back(out.str());
  }
  return contents;
}

TEST(SelectiveSync, AnEditLandingAfterTheHashKeepsTheFile) {
  EngineHarness h;
  synced_folder(h, 1);
  exclude(h, "d");
  // The eviction's own look, then the two of the hash: the edit lands just
  // after the file was found unchanged.
  int looks = 0;
  h.fs_hooks().after_metadata = [&](const platform::RelPath& path) {
    // Equality makes the edit happen once, on the third look at this file; looks at other paths
    // are not counted.
    if (path.as_string() == "d/f0.txt" && ++looks == 3) {
      std::ofstream(h.at("d/f0.txt"), std::ios::app) << " modificato";
    }
  };
  const Cycle cycle = h.sync();
  h.fs_hooks().after_metadata = nullptr;
  EXPECT_TRUE(h.sink().of<EngineEvent::SpaceFreed>().empty());
  // The file, and the folder that still holds it.
  EXPECT_EQ(cycle.postponed, 2u);

  // The edited file no longer matches its base row, so this cycle sets it aside instead of freeing
  // it, and the server keeps the old content.
  h.sync();
  EXPECT_EQ(aside_contents(h), std::vector<std::string>{"uno modificato"});
  EXPECT_EQ(h.archive().content("d/f0.txt"), "uno");
}

TEST(SelectiveSync, EvictingAFolderKeepsWhatTheUserChanged) {
  EngineHarness h;
  synced_folder(h, 2);
  h.write("d/f1.txt", "modificato");
  // A file without a base row. It must not keep the folder alive, and the check of the set-aside
  // area below shows that it is not saved there either.
  h.write("d/Thumbs.db", "anteprime");
  exclude(h, "d");
  const Cycle cycle = h.sync();

  EXPECT_FALSE(std::filesystem::exists(h.at("d")));
  EXPECT_EQ(cycle.postponed, 0u);
  const auto aside = h.sink().of<EngineEvent::SelectiveSetAside>();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].path, "d/f1.txt");
  EXPECT_EQ(aside_contents(h), std::vector<std::string>{"modificato"});
  const auto freed = h.sink().of<EngineEvent::SpaceFreed>();
  ASSERT_EQ(freed.size(), 1u);
  // Only the unchanged f0.txt counts as freed, with the 3 bytes of "uno"; the file set aside is
  // not part of the total.
  EXPECT_EQ(freed[0].files, 1u);
  EXPECT_EQ(freed[0].bytes, 3u);
  // The server keeps everything, and the rows are gone with the copies.
  EXPECT_EQ(h.archive().content("d/f0.txt"), "uno");
  EXPECT_EQ(h.archive().content("d/f1.txt"), "uno");
  // Freeing a copy must not reach the server as a deletion.
  EXPECT_TRUE(h.archive().calls_of<call::TrashNode>().empty());
  EXPECT_EQ(base_rows(h), 0u);

  // Hidden afterwards: nothing is planned for it.
  EXPECT_EQ(h.sync().planned, 0u);
  EXPECT_FALSE(std::filesystem::exists(h.at("d")));
}

TEST(SelectiveSync, AFileWhoseServerCopyDiffersStays) {
  EngineHarness h;
  synced_folder(h, 1);
  {
    // The mirror learns of a server edit the base rows do not know yet.
    h.archive().put_file("d/f0.txt", "altro");
  }
  exclude(h, "d");
  const Cycle cycle = h.sync();
  // The local file does leave the folder, but its content differs from the server's "altro", so it
  // is moved to the set-aside area and nothing is reported as freed.
  EXPECT_FALSE(std::filesystem::exists(h.at("d/f0.txt")));
  const auto aside = h.sink().of<EngineEvent::SelectiveSetAside>();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside_contents(h), std::vector<std::string>{"uno"});
  EXPECT_TRUE(h.sink().of<EngineEvent::SpaceFreed>().empty());
  EXPECT_EQ(cycle.postponed, 0u);
}

TEST(SelectiveSync, ACycleFreesAtMostFiveHundredFiles) {
  EngineHarness h;
  synced_folder(h, 600);
  exclude(h, "d");
  const Cycle first = h.sync();
  // 100 files and their folder wait.
  EXPECT_EQ(first.postponed, 101u);
  // The harness counts the folder as an entry too: 601 entries less the 500 files freed.
  EXPECT_EQ(h.local().size(), 101u);
  h.sync();
  EXPECT_FALSE(std::filesystem::exists(h.at("d")));
  const auto freed = h.sink().of<EngineEvent::SpaceFreed>();
  // One event per cycle: 500 files in the first, the remaining 100 in the second.
  ASSERT_EQ(freed.size(), 2u);
  EXPECT_EQ(freed[0].files, 500u);
  EXPECT_EQ(freed[1].files, 100u);
}

TEST(SelectiveSync, NothingIsEvictedWhileUploadsArePaused) {
  EngineHarness h;
  synced_folder(h, 2);
  {
    db::Db db = h.open_db();
    // Sets the guard's marker directly, without going through a real mass change.
    ASSERT_TRUE(db.meta_set(db::kMetaGuardPaused, "0\t0\t1\t0\nx.txt"));
  }
  exclude(h, "d");
  const Cycle cycle = h.sync();
  // Two files and their folder, all still on disk.
  EXPECT_EQ(cycle.postponed, 3u);
  EXPECT_EQ(h.local().size(), 3u);
  EXPECT_EQ(cycle.planned, 0u);
  // The result false means not finished: the pause holds back this way of freeing too.
  EXPECT_FALSE(*h.engine().evict_all_step(10));
  EXPECT_EQ(h.local().size(), 3u);

  ASSERT_TRUE(h.engine().resolve_upload_guard(true));
  h.sync();
  EXPECT_FALSE(std::filesystem::exists(h.at("d")));
}

TEST(SelectiveSync, TheChoiceIsStoredOnlyWhenItChanges) {
  EngineHarness h;
  synced_folder(h, 1);
  h.sync();
  // The root is taken out of the set, which leaves it empty and equal to the current choice, so no
  // row is written.
  ASSERT_TRUE(h.engine().set_selective_exclusions({h.archive().root_id()}));
  EXPECT_FALSE(h.engine().selective_tree()->folders.at(0).online_only);
  {
    db::Db db = h.open_db();
    EXPECT_FALSE(*db.meta_get(db::kMetaSelective));
  }
  exclude(h, "d");
  {
    db::Db db = h.open_db();
    EXPECT_EQ(*db.meta_get(db::kMetaSelective), "[\"" + h.archive().find("d")->id.text() + "\"]");
    // Overwritten by hand so that a further write by the engine would show.
    ASSERT_TRUE(db.meta_set(db::kMetaSelective, "toccato"));
  }
  // The same choice again: the stored text stays as it was touched, while the engine goes on using
  // the choice it has in memory.
  exclude(h, "d");
  db::Db db = h.open_db();
  EXPECT_EQ(*db.meta_get(db::kMetaSelective), "toccato");
  EXPECT_TRUE(h.engine().selective_tree()->folders.at(0).online_only);
}

TEST(SelectiveSync, AFolderLeavingTheChoiceComesBack) {
  EngineHarness h;
  synced_folder(h, 2);
  exclude(h, "d");
  h.sync();
  // The earlier cycle removed the rows along with the copies, so the folder has to come down again
  // from the server instead of being taken for a local deletion.
  ASSERT_TRUE(h.engine().set_selective_exclusions({}));
  h.run();
  EXPECT_TRUE(h.in_step());
}

// The file is deleted and the process ends before its rows are retired:
// the marker settles it at the next cycle.
TEST(SelectiveSync, AnEvictionCutShortIsSettledAtTheNextCycle) {
  EngineHarness h;
  synced_folder(h, 1);
  exclude(h, "d");
  // The crash ends a separate process, so the test can go on and look at the disk and database it
  // left.
  ASSERT_EQ(run_until_crash(kCrashEvicted, [&] { h.sync(); }), kCrashExitStatus);
  EXPECT_FALSE(std::filesystem::exists(h.at("d/f0.txt")));
  {
    db::Db db = h.open_db();
    EXPECT_EQ(*db.meta_get(db::kMetaEvicting), h.archive().find("d/f0.txt")->id.text());
  }
  // The rows of the folder and of the file already deleted are both still there.
  EXPECT_EQ(base_rows(h), 2u);

  // The engine starts again from the stored state; the next cycle first retires the file's row
  // through the marker and then frees the folder, which leaves no rows.
  h.reopen();
  h.sync();
  db::Db db = h.open_db();
  EXPECT_FALSE(*db.meta_get(db::kMetaEvicting));
  EXPECT_EQ(model::base_load(db)->size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(h.at("d")));
  EXPECT_EQ(h.archive().content("d/f0.txt"), "uno");
}

TEST(EvictAll, LeavesEditedFilesAndIsDoneWhenOnlyTheyRemain) {
  EngineHarness h;
  synced_folder(h, 3);
  h.sync();
  h.write("d/f2.txt", "modificato");
  // With a budget of one, a single file goes and more could follow, so the step is not done: 3 of
  // the 4 entries remain.
  EXPECT_FALSE(*h.engine().evict_all_step(1));
  EXPECT_EQ(h.local().size(), 3u);
  // The second unchanged file goes. The edited one and its folder stay, and as nothing else can be
  // freed the step reports that it is done.
  EXPECT_TRUE(*h.engine().evict_all_step(10));
  EXPECT_EQ(h.local().size(), 2u);
  EXPECT_FALSE(h.local().contains("d/f0.txt"));
  EXPECT_EQ(h.local().at("d/f2.txt").content, "modificato");
  // Calling again with only the edited file left must still answer done, or a caller repeating the
  // step until then would never stop.
  EXPECT_TRUE(*h.engine().evict_all_step(10));
  EXPECT_EQ(h.archive().content("d/f2.txt"), "uno");
}

}  // namespace
}  // namespace corvessa::engine::exec
