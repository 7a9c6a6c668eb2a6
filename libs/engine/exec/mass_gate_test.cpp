/*
 * Checks which changes the gate holds and what an answer does, mostly by running the engine in a
 * harness with a server archive and a local folder. A typical case marks files as synchronised,
 * removes or overwrites them on one side, runs a cycle, then compares what remains with the stored
 * records, events and reports. The MassGate cases place the rules at their limits, the shared
 * folder walk is also called directly on a hand-built cycle, and MassDecisions follows approvals
 * and rejections through to their effects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/model/base_row.h"
#include "engine/model/held.h"
#include "engine/model/mass.h"
#include "engine/model/recent.h"
#include "engine/model/remote_row.h"
#include "engine/scan.h"
#include "engine/testing/engine_harness.h"

// Bursts of deletions and overwrites held for the user, and the answers.
namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using model::MassCategory;
using model::MassRecord;
using model::MassState;
namespace call = protocol::testing::call;

// Files synchronised on both sides: "<dir>/f<i>.txt", the folder too.
std::vector<std::string> synced_files(EngineHarness& h, const std::string& dir, int count) {
  std::vector<std::string> synced;
  std::vector<std::string> files;
  std::string prefix;
  // With an empty dir the files go to the top level and no folder is made. A folder is marked as
  // synchronised but isn't in the returned list, so counts against that list are counts of files.
  if (!dir.empty()) {
    h.archive().make_folder(dir);
    h.mkdir(dir);
    synced.push_back(dir);
    prefix = dir + "/";
  }
  for (int i = 0; i < count; ++i) {
    const std::string path = prefix + "f" + std::to_string(i) + ".txt";
    const std::string content = "contenuto " + std::to_string(i);
    h.archive().put_file(path, content);
    h.write(path, content);
    synced.push_back(path);
    files.push_back(path);
  }
  h.mark_synced(synced);
  return files;
}

std::vector<MassRecord> records(const EngineHarness& h) {
  db::Db db = h.open_db();
  return *model::mass_load(db);
}

std::size_t on_server(EngineHarness& h, const std::vector<std::string>& paths) {
  return std::ranges::count_if(
      paths, [&](const std::string& p) { return h.archive().find(p).has_value(); });
}

TEST(MassGate, TheCountRuleHoldsTheFiftyFirstChange) {
  struct Case {
    int deleted;
    bool held;
  };
  // The threshold is compared strictly, so 50 deletions pass, and a 51st holds all 51, not just
  // itself. Both cases start from 51 files; only the number removed differs.
  for (const Case c : {Case{50, false}, Case{51, true}}) {
    SCOPED_TRACE(c.deleted);
    EngineHarness h;
    const auto files = synced_files(h, "", 51);
    for (int i = 0; i < c.deleted; ++i) h.remove(files[i]);
    const Cycle cycle = h.sync();

    EXPECT_EQ(on_server(h, files), c.held ? 51u : 51u - c.deleted);
    EXPECT_EQ(cycle.held, c.held ? 51u : 0u);
    const auto held = records(h);
    const auto events = h.sink().of<EngineEvent::MassChangePending>();
    const auto reports = h.archive().calls_of<call::ReportMassChange>();
    if (!c.held) {
      EXPECT_TRUE(held.empty());
      EXPECT_TRUE(events.empty());
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].category, MassCategory::kDeleteUpload);
    EXPECT_EQ(held[0].state, MassState::kPending);
    EXPECT_EQ(held[0].items.size(), 51u);
    EXPECT_EQ(held[0].sample.front(), "f0.txt");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, held[0].id);
    EXPECT_EQ(events[0].count, 51u);
    // The sample is cut to 20 paths, while paths keeps all 51.
    EXPECT_EQ(events[0].sample_paths.size(), 20u);
    EXPECT_EQ(events[0].paths.size(), 51u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].report.report_id, held[0].id);
    EXPECT_EQ(reports[0].report.count, 51u);
    EXPECT_EQ(reports[0].report.window_s, 600u);
    EXPECT_EQ(reports[0].report.decision, protocol::MassChangeDecision::kPending);

    // Held in every later cycle, with no second record.
    h.sync();
    // The second cycle finds the 51 nodes in the pending record, so no candidate is fresh and
    // nothing new is stored or announced.
    EXPECT_EQ(on_server(h, files), 51u);
    EXPECT_EQ(records(h).size(), 1u);
    EXPECT_EQ(h.sink().of<EngineEvent::MassChangePending>().size(), 1u);
  }
}

TEST(MassGate, RecentChangesCountUntilTheyLeaveTheWindow) {
  for (const bool aged : {false, true}) {
    SCOPED_TRACE(aged);
    EngineHarness h;
    const auto files = synced_files(h, "", 21);
    {
      db::Db db = h.open_db();
      // 30 recorded deletions and 21 new ones make 51, one over the limit; 21 alone are well below
      // it.
      for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(
            model::recent_insert(db, h.clock().monotonic_ms(), MassCategory::kDeleteDownload));
      }
    }
    // One millisecond past the window: the cutoff lands 1 ms after the recorded time and the rows
    // are pruned. At exactly 600,000 ms they would still count.
    if (aged) h.clock().advance_ms(600'001);
    for (const auto& file : files) h.archive().trash(file);
    h.sync();
    EXPECT_EQ(h.local().size(), aged ? 0u : 21u);
    const auto held = records(h);
    ASSERT_EQ(held.size(), aged ? 0u : 1u);
    if (!aged) {
      EXPECT_EQ(held[0].category, MassCategory::kDeleteDownload);
    }
  }
}

TEST(MassGate, EveryFileDeletedOnTheServerIsHeldAsOneChange) {
  EngineHarness h;
  synced_files(h, "docs", 60);
  h.archive().trash("docs");
  h.run();
  EXPECT_EQ(h.local().size(), 61u);
  const auto held = records(h);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].category, MassCategory::kDeleteDownload);
  // 60 files and their folder, which is an item of its own.
  EXPECT_EQ(held[0].items.size(), 61u);
  const auto pending = *h.engine().pending_mass_changes();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, protocol::MassChangeKind::kDelete);
  EXPECT_EQ(pending[0].direction, protocol::ChangeDirection::kDownload);
  // whole_folder stays false for a deletion coming from the server, though all 60 synchronised
  // files are in it.
  EXPECT_FALSE(pending[0].whole_folder);
}

TEST(MassGate, APendingRecordShrinksToWhatIsStillPlanned) {
  EngineConfig config;
  config.mass_threshold = 30;
  EngineHarness h(config);
  const auto files = synced_files(h, "", 40);
  for (const auto& file : files) h.remove(file);
  h.sync();
  ASSERT_EQ(records(h).size(), 1u);
  ASSERT_EQ(records(h)[0].items.size(), 40u);

  // Writing the same content back takes 10 deletions out of the plan. The remaining 30 don't
  // exceed the threshold of 30, yet stay held because their record is still pending.
  for (int i = 0; i < 10; ++i) h.write(files[i], "contenuto " + std::to_string(i));
  const Cycle cycle = h.sync();
  const auto held = records(h);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].items.size(), 30u);
  EXPECT_EQ(held[0].sample.size(), 30u);
  EXPECT_EQ(held[0].sample.front(), "f10.txt");
  EXPECT_EQ(cycle.held, 30u);
  EXPECT_EQ(on_server(h, files), 40u);
}

TEST(MassGate, AnotherChangeOfACategoryWithAPendingRecordIsHeldToo) {
  EngineConfig config;
  config.mass_threshold = 5;
  EngineHarness h(config);
  const auto files = synced_files(h, "", 7);
  for (int i = 0; i < 6; ++i) h.remove(files[i]);
  h.sync();
  h.remove(files[6]);
  h.sync();
  const auto held = records(h);
  ASSERT_EQ(held.size(), 2u);
  // The seventh deletion gets a record of its own instead of joining the first, which keeps its
  // six items.
  EXPECT_EQ(held[1].sample, std::vector<std::string>{"f6.txt"});
  EXPECT_EQ(on_server(h, files), 7u);
}

TEST(MassGate, DeletionProtectionWholeTreeRule) {
  struct Case {
    int synced;
    int deleted;
    bool held;
  };
  // The rule needs at least 6 files and no fewer than the base knows: 5 of 5 is too few, and 6 of
  // 7 leaves a file over. With confirm_deletes off, the delete_threshold of 5 plays no part.
  for (const Case c : {Case{5, 5, false}, Case{6, 6, true}, Case{7, 6, false}}) {
    SCOPED_TRACE(::testing::Message() << c.deleted << " of " << c.synced);
    EngineConfig config;
    config.mass_protection =
        MassProtection{.delete_threshold = 5, .burst_gap_ms = 30'000, .confirm_deletes = false};
    EngineHarness h(config);
    const auto files = synced_files(h, "", c.synced);
    for (int i = 0; i < c.deleted; ++i) h.remove(files[i]);
    h.sync();
    EXPECT_EQ(on_server(h, files), c.held ? c.synced : c.synced - c.deleted);
    EXPECT_EQ(records(h).size(), c.held ? 1u : 0u);
  }
}

TEST(MassGate, DeletionProtectionNeverHoldsLessThanTheCountRule) {
  struct Case {
    bool confirm_deletes;
    int deleted;
    bool held;
  };
  // 61 synchronised files; the count rule holds the 51st deletion.
  for (const Case c : {Case{false, 60, true}, Case{false, 50, false}, Case{true, 60, true},
                       Case{true, 50, false}}) {
    SCOPED_TRACE(::testing::Message() << c.deleted << " deleted, confirm " << c.confirm_deletes);
    EngineConfig config;
    // A delete_threshold of 500 keeps the burst rule out, and 60 of 61 files isn't the whole tree,
    // so the hold at 60 can come only from the count rule.
    config.mass_protection = MassProtection{
        .delete_threshold = 500, .burst_gap_ms = 30'000, .confirm_deletes = c.confirm_deletes};
    EngineHarness h(config);
    const auto files = synced_files(h, "", 61);
    for (int i = 0; i < c.deleted; ++i) h.remove(files[i]);
    h.sync();
    EXPECT_EQ(on_server(h, files), c.held ? 61u : 61u - c.deleted);
    EXPECT_EQ(records(h).size(), c.held ? 1u : 0u);
  }
}

TEST(MassGate, DeletionProtectionBurstRuleCountsFilesOnly) {
  struct Case {
    int files;
    bool folder;
    bool held;
  };
  // The folder must not tip the balance: 5 files with it only equal the threshold and pass, while
  // 6 files exceed it with or without the folder.
  for (const Case c : {Case{5, true, false}, Case{6, false, true}, Case{6, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.files << " files, folder " << c.folder);
    EngineConfig config;
    config.mass_protection =
        MassProtection{.delete_threshold = 5, .burst_gap_ms = 30'000, .confirm_deletes = true};
    EngineHarness h(config);
    const auto files = synced_files(h, "", 8);
    synced_files(h, "d", 0);
    for (int i = 0; i < c.files; ++i) h.remove(files[i]);
    if (c.folder) h.remove("d");
    h.sync();
    EXPECT_EQ(h.archive().find("d").has_value(), c.held || !c.folder);
    const auto pending = *h.engine().pending_mass_changes();
    ASSERT_EQ(pending.size(), c.held ? 1u : 0u);
    if (!c.held) continue;
    EXPECT_EQ(pending[0].count, static_cast<std::uint64_t>(c.files));
    // With the folder, 6 files give a count of 6 but 7 paths.
    EXPECT_EQ(pending[0].paths.size(), c.files + (c.folder ? 1u : 0u));
    if (c.folder) {
      EXPECT_NE(std::ranges::find(pending[0].paths, "d/"), pending[0].paths.end());
    }
  }
}

// Slices spaced just over the burst gap make no burst, but the window still
// counts them as the count rule does.
TEST(MassGate, DeletionProtectionBurstRuleStillCountsTheWindow) {
  EngineConfig config;
  config.mass_protection =
      MassProtection{.delete_threshold = 20, .burst_gap_ms = 30'000, .confirm_deletes = true};
  EngineHarness h(config);
  const auto files = synced_files(h, "", 60);
  for (int slice = 0; slice < 6; ++slice) {
    SCOPED_TRACE(slice);
    for (int i = 0; i < 10; ++i) h.remove(files[slice * 10 + i]);
    h.sync();
    h.clock().advance_ms(31'000);
    // By the sixth slice 50 deletions are in the window, and 10 more make 60, over the count limit
    // of 50. The fifth slice reaches exactly 50 and passes. A slice of 10 files alone stays under
    // the delete_threshold of 20, and the 31 s steps all fit in the 600 s window.
    const bool over = slice == 5;
    EXPECT_EQ(on_server(h, files), over ? 10u : 50u - slice * 10u);
    const auto pending = *h.engine().pending_mass_changes();
    ASSERT_EQ(pending.size(), over ? 1u : 0u);
    if (over) {
      // The record has just the last slice; the 50 earlier deletions were already carried out.
      EXPECT_EQ(pending[0].count, 10u);
    }
  }
}

TEST(MassGate, DeletingASharedFolderIsHeldWhateverTheCount) {
  EngineConfig config;
  config.mass_protection =
      MassProtection{.delete_threshold = 500, .burst_gap_ms = 30'000, .confirm_deletes = true};
  EngineHarness h(config);
  synced_files(h, "", 8);
  h.archive().make_folder("d/e/s");
  h.archive().make_folder("t");
  h.mkdir("d");
  h.mkdir("d/e");
  h.mkdir("d/e/s");
  h.mkdir("t");
  h.mark_synced({"d", "d/e", "d/e/s", "t"});
  h.archive().set_shared("d/e/s", true);
  h.archive().set_shared("t", true);
  // The shared flags are changed on the server, so a cycle has to bring them into the remote rows
  // before the folders are removed.
  h.sync();

  h.remove("d");
  h.remove("t");
  h.sync();
  EXPECT_TRUE(h.archive().find("d"));
  EXPECT_TRUE(h.archive().find("t"));
  const auto pending = *h.engine().pending_mass_changes();
  ASSERT_EQ(pending.size(), 1u);
  // Every folder of the deleted tree is trashed, the shared one too.
  EXPECT_EQ(pending[0].shared_folders, (std::vector<std::string>{"d/e/s/", "t/"}));
  // The four deleted paths are folders ending in a slash, so no file is counted, and the shared
  // folders alone cause the hold.
  EXPECT_EQ(pending[0].count, 0u);
}

TEST(SharedFoldersHit, NamesTheSharedFolderBelowADeletedOne) {
  Cycle cycle;
  const auto folder = [&](std::string id, std::optional<std::string> parent, std::string name,
                          bool shared) {
    model::RemoteRow row{.node_id = protocol::NodeId(id),
                         .name = std::move(name),
                         .kind = protocol::NodeKind::kFolder,
                         .shared = shared};
    if (parent) row.parent_id = protocol::NodeId(*parent);
    cycle.remote.emplace(row.node_id, row);
  };
  folder("root", std::nullopt, "", false);
  folder("d", "root", "d", false);
  folder("e", "d", "e-server", false);
  folder("s", "e", "s", true);
  // Its parent has no row, so a walk from here stops without a hit.
  folder("lost", "missing", "x", true);
  cycle.base.emplace(protocol::NodeId("e"),
                     model::BaseRow{.node_id = protocol::NodeId("e"), .local_name = "e"});
  // The walk from s passes e and stops at d. The result has the local name "e" rather than
  // "e-server", and "d/" gets no second slash.
  EXPECT_EQ(shared_folders_hit(cycle, {{"d", "d/"}}), std::vector<std::string>{"d/e/s"});
  // The prefix comes from the path given for the deleted node, not from the tree above it.
  EXPECT_EQ(shared_folders_hit(cycle, {{"d", "top/d"}}), std::vector<std::string>{"top/d/e/s"});
  EXPECT_TRUE(shared_folders_hit(cycle, {{"other", "o/"}}).empty());
}

TEST(MassDecisions, ApprovingLetsTheHeldChangesRunOnce) {
  EngineHarness h;
  const auto files = synced_files(h, "", 60);
  for (const auto& file : files) h.remove(file);
  h.sync();
  const auto held = records(h);
  ASSERT_EQ(held.size(), 1u);

  // The answer turns the record to approved, which takes it off the pending list. The gate then
  // lets its items through and deletes the record once they have passed.
  ASSERT_TRUE(h.engine().resolve_mass_change(held[0].id, true));
  EXPECT_EQ(records(h)[0].state, MassState::kApproved);
  EXPECT_TRUE(h.engine().pending_mass_changes()->empty());
  h.run();
  EXPECT_EQ(on_server(h, files), 0u);
  EXPECT_TRUE(records(h).empty());
  const auto reports = h.archive().calls_of<call::ReportMassChange>();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].report.decision, protocol::MassChangeDecision::kConfirmed);
  EXPECT_EQ(reports[1].report.count, 60u);

  // A second answer, or one for no record, does nothing.
  ASSERT_TRUE(h.engine().resolve_mass_change(held[0].id, false));
  ASSERT_TRUE(h.engine().resolve_mass_change("nessuno", true));
  EXPECT_EQ(h.archive().calls_of<call::ReportMassChange>().size(), 2u);
}

TEST(MassDecisions, RejectingLocalDeletionsForgetsTheirBaseRows) {
  EngineHarness h;
  const auto files = synced_files(h, "", 51);
  for (const auto& file : files) h.remove(file);
  h.sync();
  ASSERT_TRUE(h.engine().resolve_mass_change(records(h)[0].id, false));
  EXPECT_TRUE(records(h).empty());
  {
    db::Db db = h.open_db();
    // With the base rows gone, the files no longer read as deleted locally, so the next cycle has
    // nothing to trash on the server.
    EXPECT_TRUE(model::base_load(db)->empty());
    EXPECT_TRUE(model::held_load(db)->empty());
  }
  EXPECT_EQ(h.archive().calls_of<call::ReportMassChange>().back().report.decision,
            protocol::MassChangeDecision::kRejected);
  h.sync();
  EXPECT_EQ(on_server(h, files), 51u);
  EXPECT_TRUE(h.archive().calls_of<call::TrashNode>().empty());
}

TEST(MassDecisions, RejectingBringsTheFilesBackFromTheArchive) {
  EngineHarness h;
  const auto files = synced_files(h, "", 51);
  for (const auto& file : files) h.remove(file);
  h.sync();
  ASSERT_TRUE(h.engine().resolve_mass_change(records(h)[0].id, false));
  // The files return to the disk because the server still has them and the base no longer lists
  // them.
  h.run();
  EXPECT_TRUE(h.in_step());
  EXPECT_EQ(h.local().size(), 51u);
}

TEST(MassDecisions, RejectingOverwritingDownloadsHoldsTheLocalFiles) {
  EngineHarness h;
  const auto files = synced_files(h, "", 51);
  // Only the server's content changes, so each change would overwrite a local file, and 51 of them
  // exceed the limit.
  for (const auto& file : files) h.archive().put_file(file, "dal server");
  h.sync();
  const auto held = records(h);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].category, MassCategory::kModifyDownload);

  ASSERT_TRUE(h.engine().resolve_mass_change(held[0].id, false));
  db::Db db = h.open_db();
  const auto holds = *model::held_load(db);
  ASSERT_EQ(holds.size(), 51u);
  const auto& first = holds.at("f0.txt");
  EXPECT_EQ(first.reason, "mass_rejected");
  const auto base = *model::base_load(db);
  // Unlike after a rejected local deletion, the base rows stay, and the 51 paths get holds
  // instead.
  EXPECT_EQ(base.size(), 51u);
  // Holds are looked up by path but base rows are keyed by node id, so the row is searched for by
  // name.
  const auto row =
      std::ranges::find_if(base, [](const auto& e) { return e.second.name == "f0.txt"; });
  ASSERT_NE(row, base.end());
  // The local content, not the server's new one.
  EXPECT_EQ(first.sha256, row->second.sha256);
  EXPECT_TRUE(records(h).empty());
}

TEST(MassDecisions, WholeFolderOnlyForDeletionsOfEverySynchronisedFile) {
  struct Case {
    int synced;
    bool whole;
  };
  for (const Case c : {Case{12, true}, Case{13, false}}) {
    SCOPED_TRACE(c.synced);
    EngineConfig config;
    config.mass_threshold = 5;
    EngineHarness h(config);
    const auto files = synced_files(h, "", c.synced);
    // 12 deletions exceed the threshold of 5 in both cases. They make up the whole folder only if
    // 12 files were synchronised; with 13, one remains.
    for (int i = 0; i < 12; ++i) h.remove(files[i]);
    h.sync();
    const auto pending = *h.engine().pending_mass_changes();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].count, 12u);
    EXPECT_EQ(pending[0].whole_folder, c.whole);
  }
}

}  // namespace
}  // namespace corvessa::engine::exec
