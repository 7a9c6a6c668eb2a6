/*
 * Runs single moves, file deletions and folder deletions against an engine harness, then checks
 * the disk, the base table, the cycle and the emitted events. The actions are written by hand
 * rather than taken from the plan, so a test can aim a move at a missing folder or an occupied
 * name. Items are put in step on both sides before planned_cycle is called, since the cycle
 * carries the state the operations consult and update. Two kinds of failure are told apart: a
 * quiet wait without an ItemError, and a file system error that raises one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/model/base_row.h"
#include "engine/model/recent.h"
#include "engine/plan/hex_id.h"
#include "engine/testing/engine_harness.h"
#include "protocol/content_hash.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::ok;
using events::EngineEvent;
using plan::Action;
using platform::RelPath;

RelPath p(const char* text) { return RelPath::parse(text); }

class LocalOps : public ::testing::Test {
 protected:
  // The first sync happens before a test adds files, and take() empties the sink so that later
  // checks see only events from the operation under test.
  void SetUp() override {
    h.sync();
    h.sink().take();
  }

  // A file in step on both sides and recorded as such.
  protocol::Entry synced(const char* path, const char* content) {
    // Folders are created only on the local side, and only for a path below the root.
    const auto parent = p(path).parent();
    if (parent && !parent->is_root()) {
      std::filesystem::create_directories(h.at(parent->as_string()));
    }
    // The entry returned by the archive supplies the node id and content hash that the tests put
    // into their actions.
    const auto entry = h.archive().put_file(path, content);
    h.write(path, content);
    h.mark_synced({path});
    return entry;
  }
  bool exists(const char* path) const { return std::filesystem::exists(h.at(path)); }
  // Reads the table anew on each call, so it shows what the engine stored rather than what the
  // cycle holds in memory.
  bool has_base(const protocol::NodeId& node) { return ok(model::base_load(db)).contains(node); }

  EngineHarness h;
  // Declared after h because it is opened from it; members are built in this order and destroyed
  // in reverse, so the handle closes before the harness goes.
  db::Db db = h.open_db();
};

// The parent id "dir" is made up: the move copies new_parent into the row as given, without
// looking it up.
TEST_F(LocalOps, AMoveFollowsTheServerAndRecordsTheNewPlace) {
  const auto file = synced("a.txt", "uno");
  h.mkdir("d");
  // Taken after the file is marked as synchronised, so that cycle.base and cycle.matched already
  // know it.
  Cycle cycle = h.planned_cycle();
  ASSERT_TRUE(h.engine().local_move({.node = file.id,
                                     .from = p("a.txt"),
                                     .to = p("d/b.txt"),
                                     .new_parent = protocol::NodeId("dir"),
                                     .new_name = "b.txt"},
                                    cycle));
  EXPECT_TRUE(exists("d/b.txt"));
  const model::BaseRow row = ok(model::base_load(db)).at(file.id);
  EXPECT_EQ(row.local_name, "b.txt");
  EXPECT_EQ(row.parent_id, protocol::NodeId("dir"));
  EXPECT_EQ(cycle.matched.find(p("d/b.txt")), file.id);
  // The old path has to leave matched, or the node would appear in two places within the same
  // cycle.
  EXPECT_FALSE(cycle.matched.contains(p("a.txt")));
}

TEST_F(LocalOps, AMoveNeverOverwritesAndWaitsWhenItCannotGo) {
  struct Case {
    const char* name;
    const char* to;
    bool occupant_synced;
    bool occupant_moved;
  };
  // The first case stops at the check of the parent folder, before any rename. The other two reach
  // the rename and find "b.txt" taken: once by a file never marked as synchronised, once by a
  // synchronised one that is not in cycle.moved.
  const std::vector<Case> cases{
      {"missing folder", "nessuna/b.txt", false, false},
      {"unsynchronised occupant", "b.txt", false, false},
      {"synchronised occupant staying", "b.txt", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the fixture's harness, so each case starts from an engine and a folder of its own.
    EngineHarness h;
    h.sync();
    h.archive().put_file("a.txt", "uno");
    h.write("a.txt", "uno");
    h.write("b.txt", "occupante");
    if (c.occupant_synced) h.archive().put_file("b.txt", "occupante");
    h.mark_synced({"a.txt"});
    if (c.occupant_synced) h.mark_synced({"b.txt"});
    Cycle cycle = h.planned_cycle();
    const auto file = *h.archive().find("a.txt");
    const Outcome outcome = h.engine().local_move(
        {.node = file.id, .from = p("a.txt"), .to = p(c.to), .new_parent = {}, .new_name = "b"},
        cycle);
    ASSERT_FALSE(outcome);
    // Fail::Item is the quiet failure; together with the empty ItemError list below it shows that
    // waiting is not reported as an error.
    EXPECT_TRUE(outcome.error().is<Fail::Item>());
    EXPECT_TRUE(std::filesystem::exists(h.at("a.txt")));
    EXPECT_EQ(h.local().at("b.txt").content, "occupante");
    EXPECT_TRUE(h.sink().of<EngineEvent::ItemSynced>().empty());
    EXPECT_TRUE(h.sink().of<EngineEvent::ItemError>().empty());
  }
}

TEST_F(LocalOps, AMoveOntoAnOccupantThatMovesTooTakesTheTemporaryName) {
  const auto a = synced("a.txt", "uno");
  const auto b = synced("b.txt", "due");
  Cycle cycle = h.planned_cycle();
  // Set by hand because the archive has no moves to plan. The occupant's id in this set is what
  // lets local_move park the file instead of waiting.
  cycle.moved = {a.id, b.id};
  ASSERT_TRUE(h.engine().local_move(
      {.node = a.id, .from = p("a.txt"), .to = p("b.txt"), .new_parent = {}, .new_name = "b.txt"},
      cycle));
  const std::string parked = ".~sync-mv-" + plan::hex_id(a.id.text());
  // Only the move of a.txt runs, so b.txt still holds "due" and "uno" waits under the temporary
  // name.
  EXPECT_EQ(h.local().at(parked).content, "uno");
  EXPECT_EQ(h.local().at("b.txt").content, "due");
  // The record and the event both name the parked file, so the base row matches what is on disk
  // until the file is moved on.
  EXPECT_EQ(ok(model::base_load(db)).at(a.id).local_name, parked);
  const auto synced_events = h.sink().of<EngineEvent::ItemSynced>();
  ASSERT_EQ(synced_events.size(), 1u);
  EXPECT_EQ(synced_events[0].path, parked);
}

// The target lies in the root, so the parent check is skipped and the rename itself finds the
// source missing.
TEST_F(LocalOps, AMoveWhoseSourceVanishedWaitsQuietly) {
  const auto file = synced("a.txt", "uno");
  h.remove("a.txt");
  Cycle cycle = h.planned_cycle();
  EXPECT_FALSE(h.engine().local_move(
      {.node = file.id, .from = p("a.txt"), .to = p("b.txt"), .new_parent = {}, .new_name = "b"},
      cycle));
  EXPECT_TRUE(h.sink().events().empty());
}

TEST_F(LocalOps, ADeletionKeepsAFileEditedAfterPlanning) {
  const auto file = synced("a.txt", "uno");
  Cycle cycle = h.planned_cycle();
  // Written after the plan, so the hash on disk no longer equals the expected hash of "uno".
  h.write("a.txt", "modificato dopo il piano");
  ASSERT_TRUE(h.engine().local_delete(
      {.node = file.id, .path = p("a.txt"), .expected = *file.sha256}, cycle));
  EXPECT_EQ(h.local().at("a.txt").content, "modificato dopo il piano");
  // The file stays but its record goes from both the database and the cycle; without the record it
  // no longer counts as the node that the server deleted.
  EXPECT_FALSE(has_base(file.id));
  EXPECT_FALSE(cycle.base.contains(file.id));
  EXPECT_TRUE(h.sink().events().empty());
  // A deletion that was not carried out must not count towards a mass change.
  EXPECT_TRUE(ok(model::recent_load(db)).empty());
}

TEST_F(LocalOps, AnUnchangedFileIsRemovedOutrightOrTrashedBySetting) {
  // Both settings have to give the same records and events; only the way the file leaves the
  // folder differs.
  for (const bool outright : {true, false}) {
    SCOPED_TRACE(outright ? "outright" : "to the trash");
    EngineConfig config;
    config.delete_unchanged_outright = outright;
    EngineHarness h(config);
    h.sync();
    const auto file = h.archive().put_file("a.txt", "uno");
    h.write("a.txt", "uno");
    ::chmod(h.at("a.txt").c_str(), 0444);
    // The mode is already 0444 here, so the outright case also covers clearing the read-only flag
    // before removal.
    h.mark_synced({"a.txt"});
    Cycle cycle = h.planned_cycle();
    ASSERT_TRUE(h.engine().local_delete(
        {.node = file.id, .path = p("a.txt"), .expected = *file.sha256}, cycle));
    EXPECT_FALSE(std::filesystem::exists(h.at("a.txt")));
    db::Db db = h.open_db();
    EXPECT_FALSE(ok(model::base_load(db)).contains(file.id));
    EXPECT_EQ(ok(model::recent_load(db)).size(), 1u);
    const auto synced_events = h.sink().of<EngineEvent::ItemSynced>();
    ASSERT_EQ(synced_events.size(), 1u);
    EXPECT_EQ(synced_events[0].action, events::SyncAction::kDeleted);
    EXPECT_TRUE(h.sink().of<EngineEvent::ModifiedWhileRemoved>().empty());
  }
}

TEST_F(LocalOps, AFolderWithOnlyJunkGoesAndOneWithADocumentStays) {
  struct Case {
    std::vector<const char*> files;
    bool removed;
    bool base_kept;
    bool error;
  };
  // The first folder holds only junk and is removed. The second holds a document, so it stays with
  // its record and an error. In the third the file is ignored but not junk, so the folder stays on
  // disk while its record goes, without an error.
  const std::vector<Case> cases{
      {{"Thumbs.db", "._a"}, true, false, false},
      {{"Thumbs.db", "lettera.txt"}, false, true, true},
      {{"bozza.tmp"}, false, false, false},
  };
  for (const Case& c : cases) {
    // Names the case by its last file, so each list needs at least one entry.
    SCOPED_TRACE(c.files.back());
    EngineHarness h;
    h.sync();
    const auto folder = h.archive().make_folder("d");
    h.mkdir("d");
    for (const char* name : c.files) h.write(std::string("d/") + name, "x");
    h.mark_synced({"d"});
    Cycle cycle = h.planned_cycle();
    const Outcome outcome = h.engine().local_rmdir({.node = folder.id, .path = p("d")}, cycle);
    EXPECT_EQ(outcome.has_value(), !c.error);
    EXPECT_EQ(std::filesystem::exists(h.at("d")), !c.removed);
    db::Db db = h.open_db();
    EXPECT_EQ(ok(model::base_load(db)).contains(folder.id), c.base_kept);
    const auto errors = h.sink().of<EngineEvent::ItemError>();
    ASSERT_EQ(errors.size(), c.error ? 1u : 0u);
    if (c.error) {
      EXPECT_EQ(errors[0].error,
                events::ItemErrorCode::LocalFs{platform::FsErrorKind::kDirNotEmpty});
      // The document survives the failed removal.
      EXPECT_TRUE(std::filesystem::exists(h.at("d/lettera.txt")));
    }
  }
}

}  // namespace
}  // namespace corvessa::engine::exec
