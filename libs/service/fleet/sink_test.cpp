/*
 * Checks what a perimeter's sink writes into the shared Snapshot, what it hands to the callback
 * and what it logs, and how publish_aggregate() folds several perimeters into one state. The sinks
 * of a test share one Snapshot and one list of heard events, as the perimeters of an account do,
 * so the tests can follow how one perimeter's event changes the common figures. Some tests go
 * through emit(), while others set the snapshot's fields directly and call publish_aggregate() to
 * try the ranking alone.
 */
#include "service/fleet/sink.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "service/fleet/mass_changes.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineEvent;
using engine::events::EngineState;
using engine::events::PauseReason;
using engine::events::RestrictedAction;
using engine::events::StopReason;
using platform::testing::TempDir;
using protocol::ChangeDirection;
using protocol::MassChangeKind;

EngineState paused(PauseReason reason) { return EngineState::Paused{.reason = reason}; }
EngineState stopped(StopReason reason) { return EngineState::Stopped{.reason = std::move(reason)}; }
// The message makes two stops differ while their severity stays the same, which the tie and change
// tests need.
EngineState server_error(std::string message) {
  return stopped(StopReason::ServerError{.message = std::move(message)});
}

class SinkTest : public ::testing::Test {
 protected:
  // The sinks write to the process-wide log file, so it is pointed into this test's own directory,
  // where log_lines_with() reads it back.
  void SetUp() override { ASSERT_TRUE(logfile::init(dir_.at("logs"))); }

  // Each call builds a separate sink, but all of them feed the same snapshot and the same `heard_`
  // list.
  std::unique_ptr<engine::events::EventSink> sink(SinkPlace place) {
    return make_sink(std::move(place), shared_,
                     [this](ServiceEvent event) { heard_.push_back(std::move(event)); });
  }
  // For tests that call publish_aggregate() themselves, with no sink in between.
  DesktopCallback callback() {
    return [this](ServiceEvent event) { heard_.push_back(std::move(event)); };
  }
  // Replaces the whole map, so no perimeter from an earlier case stays behind.
  void set_states(std::map<std::string, EngineState> states) {
    shared_->update([&](Shared& s) { s.states = std::move(states); });
  }
  EngineState aggregate() const { return shared_->status().state; }
  // Reads the file afresh at each call, so lines written since the last call are found as well.
  std::vector<std::string> log_lines_with(std::string_view text) const {
    std::vector<std::string> found;
    std::istringstream in(dir_.read("logs/corvessa.log"));
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  TempDir dir_;
  std::shared_ptr<Snapshot> shared_ =
      std::make_shared<Snapshot>(Shared::initial(nullptr, std::nullopt, std::nullopt));
  std::vector<ServiceEvent> heard_;
};

TEST_F(SinkTest, AggregateFollowsTheSeverityOrder) {
  struct Case {
    std::string name;
    std::map<std::string, EngineState> states;
    EngineState expected;
  };
  // Ties matter as much as order here. Maintenance and an unavailable keychain both rank 4, so
  // personal stays; a full storage and an unconfigured space both rank 5, with the same result.
  // Without a personal state "sh:9" beats "ws:2" because its key sorts first, whatever the order
  // written here.
  const std::vector<Case> cases = {
      {"empty", {}, EngineState::Syncing{}},
      {"revoked space counts as idle",
       {{"personal", EngineState::Idle{}}, {"ws:1", stopped(StopReason::WorkspaceAccessRevoked{})}},
       EngineState::Idle{}},
      {"offline beats user pause",
       {{"personal", paused(PauseReason::kUser)}, {"sh:1", EngineState::Offline{}}},
       EngineState::Offline{}},
      {"tie keeps personal",
       {{"personal", paused(PauseReason::kMaintenance)},
        {"sh:1", EngineState::KeychainUnavailable{}}},
       paused(PauseReason::kMaintenance)},
      {"mass change beats quota",
       {{"personal", paused(PauseReason::kQuotaFull)},
        {"ws:2", paused(PauseReason::kMassChangePending)}},
       paused(PauseReason::kMassChangePending)},
      {"stopped beats everything",
       {{"personal", paused(PauseReason::kMassChangePending)}, {"plesk", server_error("x")}},
       server_error("x")},
      {"first key wins a tie without personal",
       {{"ws:2", server_error("b")}, {"sh:9", server_error("a")}},
       server_error("a")},
      {"storage and space not configured rank as quota",
       {{"personal", paused(PauseReason::kStorageFull)},
        {"ws:1", paused(PauseReason::kSpaceNotConfigured)},
        {"ws:2", EngineState::KeychainUnavailable{}}},
       paused(PauseReason::kStorageFull)},
  };
  for (const Case& c : cases) {
    // The published state carries over from case to case, so only the aggregate is checked and not
    // whether the callback ran.
    set_states(c.states);
    publish_aggregate(*shared_, callback());
    EXPECT_EQ(aggregate(), c.expected) << c.name;
  }
}

TEST_F(SinkTest, StateChangesReachTheCallbackOnlyWhenTheAggregateChanges) {
  auto personal = sink({.key = "personal"});
  auto space = sink({.key = "ws:1", .display_name = "Team"});
  // The only state so far, so it becomes the aggregate by itself.
  space->emit(EngineEvent::StateChanged{.state = paused(PauseReason::kMassChangePending)});
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0], (ServiceEvent{.body = EngineEvent::StateChanged{
                                         .state = paused(PauseReason::kMassChangePending)}}));

  personal->emit(EngineEvent::StateChanged{.state = EngineState::Syncing{}});
  // Syncing ranks 1 and idle 0, both below the space's held change at 6, so neither report alters
  // the aggregate.
  personal->emit(EngineEvent::StateChanged{.state = EngineState::Idle{}});
  EXPECT_EQ(heard_.size(), 1u);

  space->emit(EngineEvent::StateChanged{.state = EngineState::Idle{}});
  // With the space idle as well, the aggregate falls back to the personal state. The event carries
  // no perimeter or space, although the space's sink caused it.
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[1].perimeter, std::nullopt);
  EXPECT_EQ(heard_[1].space, std::nullopt);
  EXPECT_EQ(aggregate(), EngineState::Idle{});

  // A stop reason whose data alone changes is a new aggregate.
  personal->emit(EngineEvent::StateChanged{.state = server_error("a")});
  personal->emit(EngineEvent::StateChanged{.state = server_error("b")});
  // Two earlier events plus one for each error message.
  EXPECT_EQ(heard_.size(), 4u);
  // Each state report is logged, whether or not it changed the aggregate.
  EXPECT_EQ(log_lines_with("stato di ws:1: ").size(), 2u);
}

TEST_F(SinkTest, TheCallbackRunsOutsideTheSnapshotLock) {
  auto personal = make_sink({.key = "personal"}, shared_, [this](ServiceEvent event) {
    heard_.push_back(std::move(event));
    // Taking the lock here would never return if the sink still held it.
    (void)shared_->status();
  });
  personal->emit(EngineEvent::StateChanged{.state = EngineState::Idle{}});
  // The two events reach the callback by different roads: the state through publish_aggregate(),
  // this one straight from emit().
  personal->emit(EngineEvent::Scanning{.path = "a"});
  EXPECT_EQ(heard_.size(), 2u);
}

TEST_F(SinkTest, QuotaComesOnlyFromThePersonalPerimeter) {
  auto space = sink({.key = "ws:1"});
  space->emit(EngineEvent::QuotaUpdated{.used = 5, .total = 10});
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(shared_->status().quota_used, std::nullopt);
  // The event is dropped before the log line is written, so no trace of it remains.
  EXPECT_TRUE(log_lines_with("QuotaUpdated").empty());

  auto personal = sink({.key = "personal"});
  personal->emit(EngineEvent::QuotaUpdated{.used = 5, .total = 10});
  // A quota without a total must clear the earlier total of 10 and not leave it standing.
  personal->emit(EngineEvent::QuotaUpdated{.used = 6, .total = std::nullopt});
  EXPECT_EQ(heard_.size(), 2u);
  EXPECT_EQ(shared_->status().quota_used, 6u);
  EXPECT_EQ(shared_->status().quota_total, std::nullopt);
}

TEST_F(SinkTest, ARoleRestrictionIsPassedOnOncePerOpenPerimeter) {
  const EngineEvent restricted =
      EngineEvent::RoleRestricted{.path = "a", .action = RestrictedAction::kWrite};
  auto share = sink({.key = "sh:7"});
  // The first restriction goes through in full; the repeat is dropped for the callback and gets a
  // log line of its own kind.
  share->emit(restricted);
  share->emit(restricted);
  // Another key has its own entry in the set, so this perimeter still speaks for the first time.
  sink({.key = "ws:1"})->emit(restricted);
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[0].perimeter, "sh:7");
  EXPECT_EQ(heard_[1].perimeter, "ws:1");
  EXPECT_EQ(log_lines_with("(avviso del ruolo già dato)").size(), 1u);
  // The full event line is written for the first restriction alone.
  EXPECT_EQ(log_lines_with("evento sh:7 ").size(), 1u);

  // Closing the share forgets it; opened again it speaks once more.
  shared_->update([](Shared& s) { s.restricted_logged.erase("sh:7"); });
  // A new sink by itself would stay silent, since the memory is in the snapshot; it is the erase
  // above that lets the event through.
  sink({.key = "sh:7"})->emit(restricted);
  EXPECT_EQ(heard_.size(), 3u);
}

TEST_F(SinkTest, MassChangesAreKeptByPerimeterQualifiedId) {
  // The prefix shows up in the samples, the shared folders and the full list, while the id in the
  // passed event stays the engine's own.
  auto share = sink({.key = "sh:7", .prefix = "Condivisi/Progetti", .display_name = "Progetti"});
  share->emit(EngineEvent::MassChangePending{.id = "abc",
                                             .kind = MassChangeKind::kDelete,
                                             .direction = ChangeDirection::kUpload,
                                             .count = 3,
                                             .sample_paths = {"a/"},
                                             .shared_folders = {"a"},
                                             .paths = {"a/", "a/x.txt", "b.txt"}});
  // The new aggregate first, then the change itself.
  ASSERT_EQ(heard_.size(), 2u);
  const auto* passed =
      std::get<EngineEvent>(heard_[1].body).get_if<EngineEvent::MassChangePending>();
  ASSERT_NE(passed, nullptr);
  EXPECT_EQ(passed->id, "abc");
  // The full list is kept in the snapshot's view; the callback gets the samples only.
  EXPECT_TRUE(passed->paths.empty());
  EXPECT_EQ(passed->sample_paths, std::vector<std::string>{"Condivisi/Progetti/a/"});
  EXPECT_EQ(heard_[1].space, "Progetti");

  auto views = shared_->pending_mass_changes();
  ASSERT_EQ(views.size(), 1u);
  // The view's id joins perimeter and engine id as "sh:7|abc", and its paths already carry the
  // prefix.
  EXPECT_EQ(views[0],
            (MassChangeView{.id = "sh:7|abc",
                            .kind = MassChangeKind::kDelete,
                            .direction = ChangeDirection::kUpload,
                            .paths = {"Condivisi/Progetti/a/", "Condivisi/Progetti/a/x.txt",
                                      "Condivisi/Progetti/b.txt"},
                            .perimeter = "sh:7",
                            .space = "Progetti",
                            .shared_folders = {"Condivisi/Progetti/a"}}));
  // Two of the three paths are counted: the files "a/x.txt" and "b.txt", not the folder entry
  // "a/". The event's own count of 3 is not what is shown here.
  EXPECT_EQ(shared_->status().pending_deletes, 2u);

  // The same id replaces its view; modify and download views count no deletes.
  share->emit(EngineEvent::MassChangePending{
      .id = "abc", .kind = MassChangeKind::kModify, .paths = {"c.txt"}});
  // The same engine id from the personal perimeter must not replace the share's view. Personal ids
  // stay unqualified, so this one is kept as plain "abc".
  sink({.key = "personal"})
      ->emit(EngineEvent::MassChangePending{.id = "abc",
                                            .kind = MassChangeKind::kDelete,
                                            .direction = ChangeDirection::kDownload,
                                            .paths = {"d.txt"}});
  views = shared_->pending_mass_changes();
  // Two views and not three: the share's second report took the place of its first.
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].id, "sh:7|abc");
  EXPECT_EQ(views[0].kind, MassChangeKind::kModify);
  EXPECT_EQ(views[1].id, "abc");
  EXPECT_EQ(shared_->status().pending_mass_changes, 2u);
  // The earlier two deletes are gone with the replaced view, and the remaining delete is a
  // download, which does not count.
  EXPECT_EQ(shared_->status().pending_deletes, 0u);
}

TEST_F(SinkTest, SetAsidePathsBelowTheRootAreShownRelative) {
  const std::string root = dir_.at("Corvessa");
  struct Case {
    std::optional<std::string> local_root;
    std::string aside;
    std::string shown;
  };
  // The "2/a.txt" case shares the root's text but is a sibling folder, so it stays in full, as
  // does a path elsewhere. Without a local root nothing is shortened.
  const std::vector<Case> cases = {
      {root, root + "/x/a.txt", "x/a.txt"},
      {root, dir_.at("Altro/a.txt"), dir_.at("Altro/a.txt")},
      {root, root + "2/a.txt", root + "2/a.txt"},
      {std::nullopt, root + "/x/a.txt", root + "/x/a.txt"},
  };
  for (const Case& c : cases) {
    heard_.clear();
    // No prefix is given, so the path that comes out shows the shortening alone.
    sink({.key = "personal", .local_root = c.local_root})
        ->emit(EngineEvent::SelectiveSetAside{.path = "x/a.txt", .aside = c.aside});
    // A set-aside path changes no state, so the event itself is the only thing heard.
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(std::get<EngineEvent>(heard_[0].body),
              (EngineEvent::SelectiveSetAside{.path = "x/a.txt", .aside = c.shown}))
        << c.aside;
  }
}

TEST_F(SinkTest, ProgressIsPassedOnWithoutALogLine) {
  auto space = sink({.key = "ws:1", .prefix = "Spazi di lavoro/Team", .display_name = "Team"});
  space->emit(EngineEvent::Progress{.pending_uploads = 1});
  space->emit(EngineEvent::Scanning{.path = "docs"});
  ASSERT_EQ(heard_.size(), 2u);
  // The path is passed on from the top of the synchronised folder, with the space's own folder in
  // front.
  EXPECT_EQ(heard_[1],
            (ServiceEvent{.perimeter = "ws:1",
                          .space = "Team",
                          .body = EngineEvent::Scanning{.path = "Spazi di lavoro/Team/docs"}}));
  EXPECT_TRUE(log_lines_with("Progress").empty());
  // The one line belongs to the Scanning event; both events reached the callback all the same.
  EXPECT_EQ(log_lines_with("evento ws:1 ").size(), 1u);
}

TEST_F(SinkTest, WhatWaitsForTheUsersDecisionOutranksIdleAndSyncing) {
  const EngineState deciding = paused(PauseReason::kMassChangePending);
  struct Case {
    std::string name;
    EngineState personal;
    std::uint64_t held;
    bool guard;
    EngineState expected;
  };
  // The pause for a decision ranks 6, above idle 0, syncing 1 and offline 3 but below a stop at 9.
  // A held change and the upload guard each suffice alone, as the guard case with a count of 0
  // shows.
  const std::vector<Case> cases = {
      {"held deletions while idle", EngineState::Idle{}, 1, false, deciding},
      {"held changes while syncing", EngineState::Syncing{}, 2, false, deciding},
      {"held changes while offline", EngineState::Offline{}, 1, false, deciding},
      {"the upload guard's pause", EngineState::Idle{}, 0, true, deciding},
      {"nothing held", EngineState::Idle{}, 0, false, EngineState::Idle{}},
      {"a stop says more", server_error("x"), 1, false, server_error("x")},
  };
  for (const Case& c : cases) {
    // Sets the count and the guard by hand, without any stored view, because publish_aggregate()
    // looks at these two fields only.
    shared_->update([&](Shared& s) {
      s.states = {{"personal", c.personal}};
      s.status.pending_mass_changes = c.held;
      s.status.upload_guard = c.guard ? std::optional(UploadGuardView{}) : std::nullopt;
    });
    publish_aggregate(*shared_, callback());
    EXPECT_EQ(aggregate(), c.expected) << c.name;
  }
}

TEST_F(SinkTest, AHeldChangeChangesTheAggregateAtOnceAndItsDecisionEndsIt) {
  auto personal = sink({.key = "personal"});
  personal->emit(EngineEvent::StateChanged{.state = EngineState::Idle{}});
  heard_.clear();
  personal->emit(EngineEvent::MassChangePending{
      .id = "abc", .kind = MassChangeKind::kDelete, .count = 20, .paths = {"a.txt"}});
  // The paused aggregate comes first and the change itself second, although the engine sent no
  // state of its own.
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[0], (ServiceEvent{.body = EngineEvent::StateChanged{
                                         .state = paused(PauseReason::kMassChangePending)}}));
  // The engine ends its cycle idle: the decision still waits.
  personal->emit(EngineEvent::StateChanged{.state = EngineState::Idle{}});
  // The perimeter's stored state is idle again, but the count of held changes is still 1, and it
  // is looked at anew on each publish.
  EXPECT_EQ(aggregate(), paused(PauseReason::kMassChangePending));

  // Forgetting the change touches the snapshot only, so the test publishes afterwards to let the
  // aggregate fall back to the stored idle state.
  shared_->update([](Shared& s) { forget_mass_change(s, "abc"); });
  publish_aggregate(*shared_, callback());
  EXPECT_EQ(aggregate(), EngineState::Idle{});
}

TEST_F(SinkTest, TransferCountsAreSummedOverPerimetersUntilTheirCyclesEnd) {
  auto personal = sink({.key = "personal"});
  auto space = sink({.key = "ws:1", .display_name = "Team"});
  // Both perimeters are syncing; any other state would take their figures out of the sum.
  personal->emit(EngineEvent::StateChanged{.state = EngineState::Syncing{}});
  space->emit(EngineEvent::StateChanged{.state = EngineState::Syncing{}});
  personal->emit(EngineEvent::Progress{.pending_uploads = 2, .bytes_total = 200});
  heard_.clear();
  space->emit(EngineEvent::Progress{.pending_downloads = 3, .bytes_done = 5, .bytes_total = 50});

  // Uploads come from personal and downloads from the space; the bytes to move add up to 200 + 50
  // = 250.
  const ProgressView both{
      .pending_uploads = 2, .pending_downloads = 3, .bytes_done = 5, .bytes_total = 250};
  EXPECT_EQ(shared_->status().progress, both);
  // The pages hear the account's figures.
  ASSERT_EQ(heard_.size(), 1u);
  // The event still names the space that reported, but its figures are the account's.
  EXPECT_EQ(heard_[0], (ServiceEvent{.perimeter = "ws:1",
                                     .space = "Team",
                                     .body = EngineEvent::Progress{.pending_uploads = 2,
                                                                   .pending_downloads = 3,
                                                                   .bytes_done = 5,
                                                                   .bytes_total = 250}}));

  // Personal leaves the total by going offline, without a closing Progress, so just the space's
  // figures remain.
  personal->emit(EngineEvent::StateChanged{.state = EngineState::Offline{}});
  EXPECT_EQ(shared_->status().progress,
            (ProgressView{.pending_downloads = 3, .bytes_done = 5, .bytes_total = 50}));
  // A Progress with nothing pending removes the last perimeter, and the status then holds no
  // progress instead of zeros.
  space->emit(EngineEvent::Progress{});
  EXPECT_EQ(shared_->status().progress, std::nullopt);
}

}  // namespace
}  // namespace corvessa::service::fleet
