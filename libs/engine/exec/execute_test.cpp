/*
 * Runs the sync engine through EngineHarness against a test archive and a real local folder, then
 * checks three places: the disk, the emitted events and the base rows in the database. The tests
 * cover folders coming down from the server, a folder present on both sides, and a server deletion
 * that meets a new local file. Further syncs check that a settled state plans no more work.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/held.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using protocol::NodeId;

// Opens its own connection to the database file, so the tests see the rows that were stored and
// not the engine's maps in memory.
model::BaseMap base_of(EngineHarness& h) {
  auto db = db::Db::open(h.db_path());
  EXPECT_TRUE(db);
  auto base = model::base_load(*db);
  EXPECT_TRUE(base);
  return *base;
}

TEST(Execute, ARemoteFolderTreeComesDownAndThenNothingIsLeft) {
  EngineHarness h;
  h.archive().make_folder("docs/2026/maggio");
  h.archive().make_folder("foto");
  const Cycle first = h.run();
  EXPECT_FALSE(first.aborted);
  for (const char* folder : {"docs", "docs/2026", "docs/2026/maggio", "foto"}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(std::filesystem::is_directory(h.at(folder)));
  }
  EXPECT_TRUE(h.in_step());
  const auto synced = h.sink().of<EngineEvent::ItemSynced>();
  // Four folders make four events: docs, docs/2026, docs/2026/maggio and foto. The check is fatal
  // because synced[0] is read next.
  ASSERT_EQ(synced.size(), 4u);
  // The parent must come first, since a subfolder cannot be made before it.
  EXPECT_EQ(synced[0].path, "docs");
  EXPECT_EQ(synced[0].direction, protocol::ChangeDirection::kDownload);
  EXPECT_EQ(synced[0].action, events::SyncAction::kCreated);

  const model::BaseMap base = base_of(h);
  EXPECT_EQ(base.size(), 4u);
  const auto deep = h.archive().find("docs/2026/maggio");
  ASSERT_TRUE(deep);
  const model::BaseRow& row = base.at(deep->id);
  EXPECT_EQ(row.local_name, "maggio");
  EXPECT_EQ(row.kind, protocol::NodeKind::kFolder);
  // A folder's row carries the local file id but no content hash.
  EXPECT_TRUE(row.file_id);
  EXPECT_FALSE(row.sha256);

  const Cycle again = h.sync();
  EXPECT_EQ(again.planned, 0u);
  EXPECT_EQ(again.done, 0u);
  EXPECT_EQ(again.deferred, 0u);
  EXPECT_EQ(h.engine().state(), events::EngineState(events::EngineState::Idle{}));
}

TEST(Execute, AFolderAlreadyThereLocallyIsRecordedSilently) {
  EngineHarness h;
  const auto docs = h.archive().make_folder("docs");
  h.mkdir("docs");
  const Cycle cycle = h.sync();
  // The local folder is new on this side too: the pair is one folder, whose
  // base row is all there is to write.
  EXPECT_TRUE(h.sink().of<EngineEvent::ItemSynced>().empty());
  EXPECT_TRUE(h.sink().of<EngineEvent::ItemError>().empty());
  const model::BaseMap base = base_of(h);
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base.begin()->first, docs.id);
  // Writing the base row counts as one finished action although no event is emitted for it.
  EXPECT_EQ(cycle.done, 1u);
  EXPECT_EQ(h.sync().planned, 0u);
}

TEST(Execute, AServerDeletedEditedFileIsForgottenAndStaysOnDisk) {
  EngineHarness h;
  h.archive().make_folder("docs");
  h.run();
  // Makes sure the row exists first; without this the empty check at the end could pass for a
  // folder that was never recorded.
  ASSERT_EQ(base_of(h).size(), 1u);
  h.write("docs/nuovo.txt", "contenuto");
  h.archive().trash("docs");
  h.sync();
  // The folder holds something new: its base row goes, nothing local is
  // touched.
  EXPECT_TRUE(base_of(h).empty());
  EXPECT_TRUE(std::filesystem::exists(h.at("docs/nuovo.txt")));
}

}  // namespace
}  // namespace corvessa::engine::exec
