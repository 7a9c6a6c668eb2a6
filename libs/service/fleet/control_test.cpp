/*
 * Runs the fleet's control methods against real engines that work on folders under a test root and
 * on in-memory archives. The fixture opens a fleet with its personal engine; open_space_and_share
 * then adds one space and one share by hand, bypassing the server lists. The tests read the
 * results back from the engines' config and state, from the shared snapshot, and from the events
 * and log lines the setup collects.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/testing/memory_archive.h"
#include "platform/std_fs.h"
#include "protocol/testing/fake_clock.h"
#include "service/fleet/fleet.h"
#include "service/fleet/sink.h"
#include "service/fleet/state_db.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineState;
using engine::events::PauseReason;
using engine::exec::MassProtection;
using testing::FleetSetup;

// A perimeter inside the root with an archive of its own, as a space or a
// share engine of the fleet.
struct Perimeter {
  // Shared with the engine, so a test can still fill and inspect the archive after the engine has
  // moved into the fleet.
  std::shared_ptr<engine::testing::MemoryArchive> archive =
      std::make_shared<engine::testing::MemoryArchive>();
  std::optional<engine::exec::Engine> engine;
};

// Builds an engine the fleet can adopt: its database file is named from the key, and its sink
// reports to the fleet's own snapshot and callback under that key and prefix. The rules come from
// the fleet too, so the fleet must be open first.
Perimeter open_perimeter(FleetSetup& setup, const Fleet& fleet, const std::string& key,
                         const std::string& rel) {
  std::filesystem::create_directories(setup.at_root(rel));
  auto fs = platform::StdFs::open(setup.at_root(rel));
  EXPECT_TRUE(fs.has_value());
  Perimeter p;
  auto engine = engine::exec::Engine::open(
      setup.state_dir() + "/" + db_file_id(key) + ".db",
      {.fs = std::make_unique<platform::StdFs>(std::move(*fs)),
       .rules = fleet.rules,
       .api = p.archive,
       .clock = std::make_shared<protocol::testing::FakeClock>(),
       .sink = make_sink(SinkPlace{.key = key, .prefix = rel}, setup.shared, fleet.callback)},
      {});
  EXPECT_TRUE(engine.has_value());
  p.engine.emplace(std::move(*engine));
  return p;
}

class FleetControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = setup_.open();
    ASSERT_TRUE(opened.has_value());
    fleet_.emplace(std::move(*opened));
  }

  // Opens space "abc" in "Spazi/Team" and share "7" in "Condivisi/Progetti".
  void open_space_and_share() {
    // apply_protection joins these names with each perimeter's `folder`, so they have to match the
    // paths opened below: "Spazi" and "Team" give "Spazi/Team".
    fleet_->layout.folder_name = "Spazi";
    fleet_->shares_layout.folder_name = "Condivisi";
    auto space = open_perimeter(setup_, *fleet_, "ws:abc", "Spazi/Team");
    // Only the space's archive is kept, for the test that follows a deletion through to it.
    space_archive_ = space.archive;
    fleet_->spaces.emplace("abc", Space{.engine = std::move(*space.engine), .folder = "Team"});
    auto share = open_perimeter(setup_, *fleet_, "sh:7", "Condivisi/Progetti");
    fleet_->shares.emplace("7", Share{.engine = std::move(*share.engine), .folder = "Progetti"});
  }

  // Both accessors throw through at() unless open_space_and_share has run.
  engine::exec::Engine& space() { return fleet_->spaces.at("abc").engine; }
  engine::exec::Engine& share() { return fleet_->shares.at("7").engine; }

  FleetSetup setup_;
  std::optional<Fleet> fleet_;
  std::shared_ptr<engine::testing::MemoryArchive> space_archive_;
};

TEST_F(FleetControlTest, OpeningConfirmsDeletionsWhateverTheSettings) {
  setup_.protection = {.delete_threshold = 1'000, .confirm_deletes = false, .exclusions = {}};
  // The fixture's fleet was opened before these settings were put in place, so a second one is
  // opened to read them. The threshold of 1'000 comes back as 500, and the confirmation comes back
  // on although the settings switch it off.
  auto fleet = setup_.open();
  ASSERT_TRUE(fleet.has_value());
  EXPECT_EQ(
      fleet->main.config().mass_protection,
      (MassProtection{.delete_threshold = 500, .burst_gap_ms = 30'000, .confirm_deletes = true}));
  EXPECT_TRUE(fleet->main.config().upload_guard);
}

TEST_F(FleetControlTest, AppliesTheClampedThresholdAndTheAccountsConfirmation) {
  struct Case {
    std::uint64_t threshold;
    bool confirm;
    AccountKind kind;
    MassProtection expected;
  };
  // The threshold is held between 5 and 500: 0 becomes 5, 120 stays and 1'000 becomes 500.
  // Switching the confirmation off counts only for a personal account; the other kinds, the
  // unknown one included, get it back on.
  const std::vector<Case> cases = {
      {0, true, AccountKind::kPersonal, {5, 30'000, true}},
      {120, true, AccountKind::kPersonal, {120, 30'000, true}},
      {1'000, true, AccountKind::kPersonal, {500, 30'000, true}},
      {10, false, AccountKind::kPersonal, {10, 30'000, false}},
      {10, false, AccountKind::kBusiness, {10, 30'000, true}},
      {10, false, AccountKind::kOrganization, {10, 30'000, true}},
      {10, false, AccountKind::kPublicAdmin, {10, 30'000, true}},
      {10, false, AccountKind::kUnknown, {10, 30'000, true}},
  };
  // Opened once for all cases, so each apply_protection must also replace what the case before it
  // left in the engines.
  open_space_and_share();
  for (const Case& c : cases) {
    fleet_->protection = {.delete_threshold = c.threshold,
                          .confirm_deletes = c.confirm,
                          .exclusions = {"*.tmp", "cache/tmp"}};
    fleet_->account_kind = c.kind;
    fleet_->apply_protection();
    for (engine::exec::Engine* engine : {&fleet_->main, &space()}) {
      EXPECT_EQ(engine->config().mass_protection, c.expected) << c.threshold;
      EXPECT_TRUE(engine->config().upload_guard);
    }
    // A read-only copy is never held nor guarded.
    EXPECT_EQ(share().config().mass_protection, std::nullopt);
    EXPECT_FALSE(share().config().upload_guard);
  }
  EXPECT_EQ(fleet_->main.config().exclusions.prefix(), std::vector<std::string>{});
  // The prefix is kept as lower-case components, so "Spazi/Team" reads back as "spazi" and "team".
  EXPECT_EQ(space().config().exclusions.prefix(), (std::vector<std::string>{"spazi", "team"}));
  EXPECT_EQ(share().config().exclusions.prefix(),
            (std::vector<std::string>{"condivisi", "progetti"}));
  // Protection is off for a share, but both exclusion patterns still reach it.
  EXPECT_EQ(share().config().exclusions.patterns().size(), 2u);
}

TEST_F(FleetControlTest, TheWebsiteBackupKeepsItsProtectionWithoutAFolderName) {
  auto opened = open_perimeter(setup_, *fleet_, "plesk", "Backup Plesk");
  fleet_->plesk.emplace(PleskEngine{.engine = std::move(*opened.engine)});
  // Values that apply_protection would not set on this engine, so finding them afterwards proves
  // that it was left alone.
  fleet_->plesk->engine.set_protection(MassProtection{7, 1, true}, true, {});
  fleet_->plesk_layout.folder_name.reset();
  fleet_->apply_protection();
  EXPECT_EQ(fleet_->plesk->engine.config().mass_protection, (MassProtection{7, 1, true}));

  // With the name back, the same call reaches the engine and removes both the mass protection and
  // the upload guard.
  fleet_->plesk_layout.folder_name = "Backup Plesk";
  fleet_->apply_protection();
  EXPECT_EQ(fleet_->plesk->engine.config().mass_protection, std::nullopt);
  EXPECT_FALSE(fleet_->plesk->engine.config().upload_guard);
}

TEST_F(FleetControlTest, PausesEveryOpenEngine) {
  open_space_and_share();
  fleet_->set_user_paused(true);
  const EngineState paused = EngineState::Paused{PauseReason::kUser};
  EXPECT_TRUE(fleet_->user_paused);
  EXPECT_EQ(fleet_->main.state(), paused);
  EXPECT_EQ(space().state(), paused);
  EXPECT_EQ(share().state(), paused);

  fleet_->set_user_paused(false);
  EXPECT_FALSE(fleet_->user_paused);
  // After the pause ends the test only asks that the state is no longer the user's pause; which
  // state follows is left open.
  EXPECT_NE(fleet_->main.state(), paused);
  EXPECT_NE(share().state(), paused);
}

TEST_F(FleetControlTest, ResolvingDropsTheViewAndRecounts) {
  setup_.shared->update([](Shared& s) {
    // Two of the three views share the id "sh:9|x", so resolving it must remove both. "m2" stays
    // with its one path, which leaves both counters at 1.
    s.mass_changes = {
        MassChangeView{.id = "sh:9|x", .paths = {"a", "d/"}, .perimeter = "sh:9"},
        MassChangeView{.id = "m2", .paths = {"b"}, .perimeter = "personal"},
        MassChangeView{.id = "sh:9|x", .paths = {"c"}, .perimeter = "sh:9"},
    };
  });
  // No share 9 is open: only the snapshot changes.
  fleet_->resolve_mass_change("sh:9|x", true);
  const StatusView status = setup_.shared->status();
  EXPECT_EQ(status.pending_mass_changes, 1u);
  EXPECT_EQ(status.pending_deletes, 1u);
  ASSERT_EQ(setup_.shared->pending_mass_changes().size(), 1u);
  EXPECT_EQ(setup_.shared->pending_mass_changes()[0].id, "m2");
}

TEST_F(FleetControlTest, AnAcceptedMassDeletionReachesTheSpacesArchive) {
  open_space_and_share();
  // Eight deletions against a threshold of 5 are enough for the engine to hold them.
  fleet_->protection = {.delete_threshold = 5, .confirm_deletes = true, .exclusions = {}};
  fleet_->account_kind = AccountKind::kPersonal;
  fleet_->apply_protection();
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  for (const std::string& name : names) space_archive_->put_file(name, "contenuto");
  // The first run brings the files from the archive to the disk. The loop below relies on it, as
  // remove() returns false for a file that is not there.
  ASSERT_TRUE(space().run_until_idle(50).has_value());
  for (const std::string& name : names) {
    ASSERT_TRUE(std::filesystem::remove(setup_.at_root("Spazi/Team/" + name)));
  }

  // The second run sees the files gone and holds the change: one view is pending and the archive
  // still has the content.
  ASSERT_TRUE(space().run_until_idle(50).has_value());
  const auto pending = setup_.shared->pending_mass_changes();
  ASSERT_EQ(pending.size(), 1u);
  // The "ws:abc" part is what lets resolve_mass_change find the space's engine again.
  EXPECT_TRUE(pending[0].id.starts_with("ws:abc|"));
  EXPECT_EQ(space_archive_->content(names[0]), "contenuto");

  // Resolving clears the view at once; the archive is checked only after the engine has run again.
  fleet_->resolve_mass_change(pending[0].id, true);
  EXPECT_TRUE(setup_.shared->pending_mass_changes().empty());
  ASSERT_TRUE(space().run_until_idle(50).has_value());
  for (const std::string& name : names) EXPECT_FALSE(space_archive_->find(name)) << name;
}

TEST_F(FleetControlTest, NoticesNameTheirSpace) {
  fleet_->emit_notice(std::nullopt, std::nullopt, ServiceNotice::DeviceWipeRequested{});
  fleet_->emit_notice("abc", "Team", ServiceNotice::DeviceWipeRequested{});
  // The setup may have heard other events before these, so the two notices are taken from the end
  // of the list.
  ASSERT_GE(setup_.heard.size(), 2u);
  const ServiceEvent& plain = setup_.heard[setup_.heard.size() - 2];
  const ServiceEvent& named = setup_.heard.back();
  EXPECT_EQ(plain.perimeter, std::nullopt);
  EXPECT_EQ(plain.space, std::nullopt);
  EXPECT_EQ(named.perimeter, "ws:abc");
  EXPECT_EQ(named.space, "Team");
  // Exactly one line, because the notice without a space is logged with None in place of the name.
  EXPECT_EQ(setup_.log_lines_with("avviso DeviceWipeRequested (Some(\"Team\"))").size(), 1u);
}

}  // namespace
}  // namespace corvessa::service::fleet
