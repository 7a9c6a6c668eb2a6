/*
 * Checks what Fleet::refresh_shared leaves in the shared snapshot, from perimeter rows and states
 * to mass changes, quota, upload guard and aggregate state. Engines are opened for chosen
 * perimeters, and a second connection writes into their databases what a cycle would have stored,
 * so that hardly any test has to run one. Several tests first plant stale values in the snapshot,
 * to prove that a refresh replaces what was there and does not merge with it. Where cases would
 * disturb one another, each gets a setup of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/db/db.h"
#include "engine/db/meta.h"
#include "engine/exec/guard_memory.h"
#include "engine/model/mass.h"
#include "service/fleet/fleet.h"
#include "service/fleet/state_db.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineEvent;
using engine::events::EngineState;
using engine::events::PauseReason;
using engine::model::MassCategory;
using engine::model::MassRecord;
using protocol::ChangeDirection;
using protocol::MassChangeKind;
using testing::FleetSetup;

// A fleet with its spaces folder "Spazi" and shares folder "Condivisi", whose
// engines' databases a test fills as their cycles would.
class RefreshSharedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = setup_.open();
    ASSERT_TRUE(opened.has_value());
    fleet_.emplace(std::move(*opened));
    // Set by hand, as no folder is created here. refresh_shared puts these names in front of each
    // space's and share's own folder.
    fleet_->layout.folder_name = "Spazi";
    fleet_->shares_layout.folder_name = "Condivisi";
  }

  // The name serves as the folder too. The key given to open_perimeter is the one to pass to db_of
  // and the hold helpers to reach this engine's database, and the one refresh_shared gives the
  // row.
  void add_space(const std::string& id, const std::string& name) {
    auto opened = setup_.open_perimeter(*fleet_, "ws:" + id, "Spazi/" + name);
    fleet_->spaces.emplace(id, Space{.engine = std::move(*opened.engine),
                                     .name = name,
                                     .folder = name,
                                     .role_label = "Redazione",
                                     .role = protocol::WorkspaceRole::kEditor});
  }
  void add_share(const std::string& id, const std::string& name) {
    auto opened = setup_.open_perimeter(*fleet_, "sh:" + id, "Condivisi/" + name);
    fleet_->shares.emplace(
        id, Share{.engine = std::move(*opened.engine), .name = name, .folder = name});
  }
  // The engine opens in the same folder whatever the argument; only the name in the layout varies.
  // With nullopt the engine runs but has no place to be shown at.
  void add_plesk(std::optional<std::string> folder_name) {
    auto opened = setup_.open_perimeter(*fleet_, "plesk", "Backup Plesk");
    fleet_->plesk.emplace(PleskEngine{.engine = std::move(*opened.engine)});
    fleet_->plesk_layout.folder_name = std::move(folder_name);
  }

  // A second connection to the perimeter's state database.
  engine::db::Db db_of(const std::string& key) {
    // The personal database has a path of its own; the others are named after their perimeter key.
    const std::string path =
        key == "personal" ? setup_.db_path() : setup_.state_dir() + "/" + db_file_id(key) + ".db";
    auto db = engine::db::Db::open(path);
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
  }

  // No cycle runs afterwards, so the record can reach the snapshot only by the engine reading it
  // from its database during the refresh.
  void hold_mass_change(const std::string& key, MassRecord record) {
    auto db = db_of(key);
    ASSERT_TRUE(engine::model::mass_upsert(db, record));
  }

  // The upload guard's pause as the engine stores it; `restore` is the stored
  // JSON of the server's restore point.
  void hold_uploads(const std::string& key, engine::exec::GuardCounts counts,
                    const std::vector<std::string>& paths, std::optional<std::string> reported,
                    std::optional<std::string> restore) {
    auto db = db_of(key);
    ASSERT_TRUE(
        db.meta_set(engine::db::kMetaGuardPaused, engine::exec::guard_paused_text(counts, paths)));
    // A missing key and a stored value mean different things to the summary, so nothing is written
    // when the argument is empty: even a stored "0" counts as reported.
    if (reported) {
      ASSERT_TRUE(db.meta_set(engine::db::kMetaGuardReported, *reported));
    }
    if (restore) {
      ASSERT_TRUE(db.meta_set(engine::db::kMetaGuardRestore, *restore));
    }
  }

  // The copy is made inside update, under the snapshot's lock, so its fields all belong to the
  // same moment.
  Shared snapshot() {
    return setup_.shared->update([](const Shared& s) { return s; });
  }

  // Declared first so that it outlives the fleet, whose engines work in its directory.
  FleetSetup setup_;
  std::optional<Fleet> fleet_;
};

// The states are held in a sorted map, so the keys come out in string order whatever order the
// perimeters were added in.
std::vector<std::string> keys_of(const Shared& s) {
  std::vector<std::string> keys;
  for (const auto& [key, state] : s.states) keys.push_back(key);
  return keys;
}

TEST_F(RefreshSharedTest, AFleetWithoutOtherPerimetersShowsOnlyThePersonalOne) {
  // The state of a space no longer open. It must disappear, because the refresh replaces the whole
  // map.
  setup_.shared->update(
      [](Shared& s) { s.states.insert_or_assign("ws:chiuso", EngineState::Idle{}); });
  fleet_->refresh_shared(false);
  const Shared s = snapshot();
  EXPECT_EQ(keys_of(s), std::vector<std::string>{"personal"});
  ASSERT_EQ(s.status.perimeters.size(), 1u);
  // The whole row is compared, so a name, folder or prefix turning up on the personal root would
  // fail as well.
  EXPECT_EQ(s.status.perimeters[0],
            (PerimeterView{
                .perimeter = "personal", .state = EngineState::Idle{}, .pending_mass_changes = 0}));
}

TEST_F(RefreshSharedTest, RowsAndStatesFollowThePerimetersInKeyOrder) {
  // Added out of order on purpose. The ids are compared as text, so "10" comes before "9".
  add_space("b", "Bilanci");
  add_space("a", "Archivio");
  add_space("10", "Dieci");
  add_space("9", "Nove");
  add_share("1", "Progetti");
  add_plesk("Backup Plesk");
  fleet_->spaces.at("a").engine.set_user_paused(true);
  fleet_->refresh_shared(true);

  const Shared s = snapshot();
  std::vector<std::string> order;
  for (const PerimeterView& row : s.status.perimeters) order.push_back(row.perimeter);
  // The rows keep the order in which refresh_shared gathers them: personal, spaces, shares,
  // backup, with the ids sorted inside each group.
  EXPECT_EQ(order, (std::vector<std::string>{"personal", "ws:10", "ws:9", "ws:a", "ws:b", "sh:1",
                                             "plesk"}));
  // The states are sorted by the full key instead, which puts "plesk" ahead of the shares and
  // spaces.
  EXPECT_EQ(keys_of(s), (std::vector<std::string>{"personal", "plesk", "sh:1", "ws:10", "ws:9",
                                                  "ws:a", "ws:b"}));
  EXPECT_EQ(s.states.at("ws:a"), EngineState(EngineState::Paused{PauseReason::kUser}));
  EXPECT_TRUE(s.status.paused);

  // Row 3, after personal, "ws:10" and "ws:9". Its folder is the spaces folder joined with the
  // space's own.
  EXPECT_EQ(s.status.perimeters[3],
            (PerimeterView{.perimeter = "ws:a",
                           .workspace_id = "a",
                           .name = "Archivio",
                           .folder = "Spazi/Archivio",
                           .role = protocol::WorkspaceRole::kEditor,
                           .role_label = "Redazione",
                           .state = EngineState::Paused{PauseReason::kUser}}));
  // A share has no role and no workspace id; both must stay at their defaults.
  EXPECT_EQ(s.status.perimeters[5], (PerimeterView{.perimeter = "sh:1",
                                                   .share_id = "1",
                                                   .name = "Progetti",
                                                   .folder = "Condivisi/Progetti",
                                                   .state = EngineState::Idle{}}));
  EXPECT_EQ(s.status.perimeters[6], (PerimeterView{.perimeter = "plesk",
                                                   .name = "Backup Plesk",
                                                   .folder = "Backup Plesk",
                                                   .state = EngineState::Idle{}}));

  // The pause is taken from the argument at each refresh, so an earlier true does not linger.
  fleet_->refresh_shared(false);
  EXPECT_FALSE(setup_.shared->status().paused);
}

TEST_F(RefreshSharedTest, MassChangesAreShownWhereTheirPerimeterSits) {
  add_space("abc", "Team");
  add_share("7", "Progetti");
  add_plesk("Backup Plesk");
  // One record for four perimeters, so that any difference in the result comes from where it is
  // shown. The sample holds two files and, with the closing slash, one folder.
  const MassRecord record{.id = "m1",
                          .category = MassCategory::kDeleteUpload,
                          .sample = {"docs/a.txt", "docs/vecchi/", "b.txt"},
                          .shared = {"docs"}};
  for (const std::string key : {"personal", "ws:abc", "sh:7", "plesk"}) {
    hold_mass_change(key, record);
  }
  // A second change in one space, of another kind and direction and without shared folders, to
  // show that nothing is carried over from the first.
  hold_mass_change("ws:abc",
                   {.id = "m2", .category = MassCategory::kModifyDownload, .sample = {"c.txt"}});
  // What an event sink added once and the engine no longer holds.
  setup_.shared->update([](Shared& s) { s.mass_changes.push_back({.id = "ws:abc|passato"}); });
  fleet_->refresh_shared(false);

  // The defaults describe an uploaded deletion, as in m1; only m2 has to spell out its kind and
  // direction.
  struct Expected {
    std::string id;
    std::string perimeter;
    std::optional<std::string> space;
    std::vector<std::string> paths;
    std::vector<std::string> shared_folders;
    MassChangeKind kind = MassChangeKind::kDelete;
    ChangeDirection direction = ChangeDirection::kUpload;
  };
  // Outside the personal root the id gains the perimeter and a bar, and each path its folder:
  // "docs/vecchi/" in Team becomes "Spazi/Team/docs/vecchi/", closing slash kept. The share and
  // the backup list no shared folders although their record names "docs", because both are
  // read-only.
  const std::vector<Expected> expected = {
      {"m1", "personal", std::nullopt, {"docs/a.txt", "docs/vecchi/", "b.txt"}, {"docs"}},
      {"ws:abc|m1",
       "ws:abc",
       "Team",
       {"Spazi/Team/docs/a.txt", "Spazi/Team/docs/vecchi/", "Spazi/Team/b.txt"},
       {"Spazi/Team/docs"}},
      {"ws:abc|m2",
       "ws:abc",
       "Team",
       {"Spazi/Team/c.txt"},
       {},
       MassChangeKind::kModify,
       ChangeDirection::kDownload},
      {"sh:7|m1",
       "sh:7",
       "Progetti",
       {"Condivisi/Progetti/docs/a.txt", "Condivisi/Progetti/docs/vecchi/",
        "Condivisi/Progetti/b.txt"},
       {}},
      {"plesk|m1",
       "plesk",
       "Backup Plesk",
       {"Backup Plesk/docs/a.txt", "Backup Plesk/docs/vecchi/", "Backup Plesk/b.txt"},
       {}},
  };
  const Shared s = snapshot();
  // Fatal, since the loop below indexes both lists side by side. Comparing by position makes the
  // order part of the check.
  ASSERT_EQ(s.mass_changes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const MassChangeView& view = s.mass_changes[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(view.id, e.id);
    EXPECT_EQ(view.perimeter, e.perimeter);
    EXPECT_EQ(view.space, e.space);
    EXPECT_EQ(view.paths, e.paths);
    EXPECT_EQ(view.shared_folders, e.shared_folders);
    EXPECT_EQ(view.kind, e.kind);
    EXPECT_EQ(view.direction, e.direction);
  }
  // m1 in four perimeters and m2 in one. The stale entry planted above is not among them.
  EXPECT_EQ(s.status.pending_mass_changes, 5u);
  // Two files, not the folder, in each of the four deletions.
  EXPECT_EQ(s.status.pending_deletes, 8u);
  // Looked up with at(), so a row for an unexpected perimeter throws and fails the test.
  const std::map<std::string, std::uint64_t> counts = {
      {"personal", 1}, {"ws:abc", 2}, {"sh:7", 1}, {"plesk", 1}};
  for (const PerimeterView& row : s.status.perimeters) {
    EXPECT_EQ(row.pending_mass_changes, counts.at(row.perimeter)) << row.perimeter;
  }
}

TEST_F(RefreshSharedTest, APerimeterThatCannotAnswerShowsNothingPending) {
  add_space("abc", "Team");
  add_space("def", "Altro");
  hold_mass_change("ws:abc", {.id = "m1", .sample = {"a.txt"}});
  hold_mass_change("ws:def", {.id = "m2", .sample = {"b.txt"}});
  // Without its table the engine's query fails. The refresh takes the error as an empty list: the
  // space keeps its row with a count of 0, and the other space is not affected.
  ASSERT_TRUE(db_of("ws:abc").execute("DROP TABLE mass"));
  fleet_->refresh_shared(false);

  const Shared s = snapshot();
  ASSERT_EQ(s.mass_changes.size(), 1u);
  EXPECT_EQ(s.mass_changes[0].id, "ws:def|m2");
  EXPECT_EQ(s.status.pending_mass_changes, 1u);
  EXPECT_EQ(s.status.perimeters.at(1).perimeter, "ws:abc");
  EXPECT_EQ(s.status.perimeters.at(1).pending_mass_changes, 0u);
  EXPECT_EQ(s.status.perimeters.at(2).pending_mass_changes, 1u);
}

TEST_F(RefreshSharedTest, AWebsiteBackupWithoutItsFolderNameIsNotShown) {
  add_plesk(std::nullopt);
  hold_mass_change("plesk", {.id = "m1", .sample = {"a.txt"}});
  // A leftover state that would survive if the refresh only added entries. The open engine and its
  // held change must stay invisible too.
  setup_.shared->update([](Shared& s) { s.states.insert_or_assign("plesk", EngineState::Idle{}); });
  fleet_->refresh_shared(false);

  const Shared s = snapshot();
  EXPECT_EQ(keys_of(s), std::vector<std::string>{"personal"});
  EXPECT_EQ(s.status.perimeters.size(), 1u);
  EXPECT_TRUE(s.mass_changes.empty());
}

// Here the held change comes from the engine itself: twelve files are downloaded, then removed
// locally, and the next run holds their deletion back as a single mass change.
TEST_F(RefreshSharedTest, ADeletionBurstOfThePersonalEngineIsShown) {
  for (int i = 0; i < 12; ++i) setup_.archive->put_file("f" + std::to_string(i) + ".txt", "uno");
  ASSERT_TRUE(fleet_->main.run_until_idle(50).has_value());
  for (int i = 0; i < 12; ++i)
    std::filesystem::remove(setup_.at_root("f" + std::to_string(i) + ".txt"));
  ASSERT_TRUE(fleet_->main.run_until_idle(50).has_value());
  // As if the sink's view had been answered meanwhile.
  setup_.shared->update([](Shared& s) { s.mass_changes.clear(); });
  fleet_->refresh_shared(false);

  const Shared s = snapshot();
  // The engine's own answer serves as the expected value, since the id is not fixed by the test.
  // Personal paths carry no prefix, so they must match as they are.
  const auto held = fleet_->main.pending_mass_changes();
  ASSERT_TRUE(held.has_value());
  ASSERT_EQ(held->size(), 1u);
  ASSERT_EQ(s.mass_changes.size(), 1u);
  EXPECT_EQ(s.mass_changes[0].id, held->at(0).id);
  EXPECT_EQ(s.mass_changes[0].paths, held->at(0).paths);
  EXPECT_EQ(s.mass_changes[0].whole_folder, held->at(0).whole_folder);
  // Only files were deleted, so every path counts; a folder in the list would not.
  EXPECT_EQ(s.status.pending_deletes, s.mass_changes[0].paths.size());
  // The map keeps the state the engine reports; only the aggregate below is overridden by the
  // waiting decision.
  EXPECT_EQ(s.states.at("personal"), fleet_->main.state());
  // Whatever the engine ended in, the user is shown the decision waiting.
  EXPECT_EQ(s.status.state, EngineState(EngineState::Paused{PauseReason::kMassChangePending}));
}

TEST_F(RefreshSharedTest, TheQuotaComesFromThePersonalEngine) {
  struct Case {
    std::string name;
    std::optional<protocol::Quota> quota;
    std::optional<std::uint64_t> used;
    std::optional<std::uint64_t> total;
  };
  // The status starts out with 1 and 2, so the first case shows that a quota not yet read leaves
  // the old values alone. An unlimited quota clears the total even though the server gave 100.
  const std::vector<Case> cases = {
      {"not read yet", std::nullopt, 1, 2},
      {"limited", protocol::Quota{.used = 40, .total = 100}, 40, 100},
      {"unlimited", protocol::Quota{.used = 40, .total = 100, .unlimited = true}, 40, std::nullopt},
      {"no total", protocol::Quota{.used = 40}, 40, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A setup for each case, because an engine keeps the quota once it has been given one.
    FleetSetup setup;
    auto fleet = setup.open();
    ASSERT_TRUE(fleet.has_value());
    if (c.quota) fleet->main.update_quota(protocol::AccountStatus{.quota = *c.quota});
    setup.shared->update([](Shared& s) {
      s.status.quota_used = 1;
      s.status.quota_total = 2;
    });
    fleet->refresh_shared(false);
    const StatusView status = setup.shared->status();
    EXPECT_EQ(status.quota_used, c.used);
    EXPECT_EQ(status.quota_total, c.total);
  }
}

TEST_F(RefreshSharedTest, TheUploadGuardSumsThePersonalRootAndTheSpaces) {
  add_space("abc", "Team");
  add_share("7", "Progetti");
  // The personal root has a restore point without a link, stored as "null"; the space below
  // supplies the link, a JSON string with its own quotes. The summary takes the first link it
  // finds.
  hold_uploads("personal", {.modified = 2, .suspicious = 1}, {"a.txt", "/b/c"}, "0", "null");
  hold_uploads("ws:abc", {.modified = 1, .ransomware = 3, .encrypted = 4}, {"x"}, std::nullopt,
               R"("https://archivio.example/ripristino")");
  // A read-only copy uploads nothing; its guard is never asked.
  hold_uploads("sh:7", {.modified = 100}, {"y"}, "1", std::nullopt);
  fleet_->refresh_shared(false);

  // The counts add up over the two, so modified is 2 + 1 = 3, and the share's 100 is left out.
  // Joined to the empty personal prefix, "a.txt" becomes "/a.txt", while "/b/c" keeps its single
  // slash.
  EXPECT_EQ(setup_.shared->status().upload_guard,
            (UploadGuardView{.modified = 3,
                             .suspicious = 1,
                             .ransomware = 3,
                             .encrypted = 4,
                             .reported = true,
                             .restore_point_url = "https://archivio.example/ripristino",
                             .restore_point_known = true,
                             .paths = {"/a.txt", "/b/c", "Spazi/Team/x"}}));
}

TEST_F(RefreshSharedTest, TheUploadGuardSummaryKeepsWhatItsContributionsRecorded) {
  struct Case {
    std::string name;
    std::optional<std::string> reported;
    std::optional<std::string> restore;
    bool expect_reported;
    bool expect_known;
    std::optional<std::string> expect_url;
  };
  // What counts is whether a value was recorded, not what it says: a stored "0" still sets
  // reported, and a stored "null" makes the restore point known without giving a link.
  const std::vector<Case> cases = {
      {"nothing recorded", std::nullopt, std::nullopt, false, false, std::nullopt},
      {"reported false", "0", std::nullopt, true, false, std::nullopt},
      {"restore point without a link", std::nullopt, "null", false, true, std::nullopt},
      {"restore point with a link", "1", R"("https://archivio.example/r")", true, true,
       "https://archivio.example/r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FleetSetup setup;
    auto fleet = setup.open();
    ASSERT_TRUE(fleet.has_value());
    {
      auto db = engine::db::Db::open(setup.db_path());
      ASSERT_TRUE(db.has_value());
      // Without a stored pause the engine holds nothing and there would be no summary to carry the
      // other two values.
      ASSERT_TRUE(db->meta_set(engine::db::kMetaGuardPaused,
                               engine::exec::guard_paused_text({.suspicious = 1}, {"a"})));
      if (c.reported) {
        ASSERT_TRUE(db->meta_set(engine::db::kMetaGuardReported, *c.reported));
      }
      if (c.restore) {
        ASSERT_TRUE(db->meta_set(engine::db::kMetaGuardRestore, *c.restore));
      }
    }
    fleet->refresh_shared(false);
    const auto guard = setup.shared->status().upload_guard;
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(guard->reported, c.expect_reported);
    EXPECT_EQ(guard->restore_point_known, c.expect_known);
    EXPECT_EQ(guard->restore_point_url, c.expect_url);
  }
}

TEST_F(RefreshSharedTest, NoHeldUploadsClearAnEarlierSummary) {
  // A summary from an earlier hold. With no engine holding uploads the refresh must reset it, not
  // leave it standing.
  setup_.shared->update([](Shared& s) { s.status.upload_guard = UploadGuardView{.modified = 9}; });
  fleet_->refresh_shared(false);
  EXPECT_EQ(setup_.shared->status().upload_guard, std::nullopt);
}

TEST_F(RefreshSharedTest, TheAggregateIsToldOnlyWhenItChanges) {
  add_space("abc", "Team");
  // Stops one space while the personal engine stays idle, so that the aggregate has a reason to
  // change.
  fleet_->spaces.at("abc").engine.stop(engine::events::StopReason::LoginRequired{});
  // As before the stop reached the sink.
  setup_.shared->update([](Shared& s) {
    s.states = {{"personal", EngineState::Idle{}}};
    s.status.state = EngineState::Idle{};
  });
  // Opening the fleet and stopping the engine may have sent events of their own; only those of the
  // refreshes are to be counted.
  setup_.heard.clear();
  auto state_changes = [&] {
    return std::ranges::count_if(setup_.heard, [](const ServiceEvent& e) {
      const auto* event = std::get_if<EngineEvent>(&e.body);
      return event != nullptr && event->get_if<EngineEvent::StateChanged>() != nullptr;
    });
  };
  // The first refresh moves the aggregate from idle to the space's stopped state and tells so
  // once. The second finds the same aggregate and stays silent.
  fleet_->refresh_shared(false);
  EXPECT_EQ(state_changes(), 1);
  EXPECT_EQ(setup_.shared->status().state, fleet_->spaces.at("abc").engine.state());
  fleet_->refresh_shared(false);
  EXPECT_EQ(state_changes(), 1);
}

TEST_F(RefreshSharedTest, TheViewsAreRebuilt) {
  // The refresh ends by rebuilding the views from the fleet, so these flags and the folder names
  // given in SetUp reach the status without any call to the view methods here.
  fleet_->workspaces_enabled = true;
  fleet_->shares_enabled = true;
  fleet_->refresh_shared(false);
  const StatusView status = setup_.shared->status();
  EXPECT_TRUE(status.workspaces.available);
  EXPECT_EQ(status.workspaces.folder_name, "Spazi");
  EXPECT_TRUE(status.shares.available);
  EXPECT_EQ(status.shares.folder_name, "Condivisi");
}

}  // namespace
}  // namespace corvessa::service::fleet
