/*
 * Checks the choice of the tray's line in two steps. The tables feed `status_line` and
 * `decision_line` plain values and compare untranslated keys, arguments and pictures. The
 * `CurrentTest` cases then set the state, the settings and the service slot of a test application
 * and check what `current` makes of them together, translation included.
 */
#include "desktop/tray/view.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "desktop/text/ui_text.h"
#include "service/service_error.h"

namespace corvessa::desktop::tray {
namespace {

using engine::events::EngineState;
using engine::events::PauseReason;
using engine::events::StopReason;

// One row of the table: the three arguments of `status_line` and the line expected. `running` and
// `failed` matter only where `state` is empty.
struct LineCase {
  const char* name;
  std::optional<EngineState> state;
  bool running = false;
  bool failed = false;
  StatusLine line;
};

// Named in the test list by the case alone.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class StatusLineTable : public ::testing::TestWithParam<LineCase> {};

// Compares the whole `StatusLine`, so a wrong argument or `paused` flag fails as well as a wrong
// key.
TEST_P(StatusLineTable, ChoosesTextAndPicture) {
  const LineCase& c = GetParam();
  EXPECT_EQ(status_line(c.state, c.running, c.failed), c.line);
}

// The function at the end turns each `name` into part of the test's name, so names have to be
// unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    States, StatusLineTable,
    ::testing::Values(
        LineCase{"Idle", EngineState::Idle{}, true, false, {{"state.idle", {}}, 0}},
        LineCase{"Syncing", EngineState::Syncing{}, true, false, {{"state.syncing", {}}, 1}},
        LineCase{"Offline", EngineState::Offline{}, true, false, {{"state.offline", {}}, 2}},
        LineCase{"Keychain",
                 EngineState::KeychainUnavailable{},
                 true,
                 false,
                 {{"state.keychain_unavailable", {}}, 2}},
        LineCase{"PausedByUser",
                 EngineState::Paused{PauseReason::kUser},
                 true,
                 false,
                 {{"state.paused.user", {}}, 3, true}},
        LineCase{"PausedForQuota",
                 EngineState::Paused{PauseReason::kQuotaFull},
                 true,
                 false,
                 {{"state.paused.quota_full", {}}, 3, false}},
        LineCase{"TermsToAccept",
                 EngineState::Stopped{StopReason::LegalAcceptanceRequired{"https://a.example/t"}},
                 true,
                 false,
                 {{"state.stopped.legal_acceptance_required", {}}, 3}},
        LineCase{"DeviceRevoked",
                 EngineState::Stopped{StopReason::DeviceRevoked{}},
                 true,
                 false,
                 {{"state.stopped.device_revoked", {}}, 4}},
        LineCase{"ClientTooOld",
                 EngineState::Stopped{StopReason::ClientTooOld{"2.0.0"}},
                 true,
                 false,
                 {{"state.stopped.client_too_old_version", {{"min_version", "2.0.0"}}}, 4}},
        // A state wins over the slot.
        LineCase{"StateBeforeFailure", EngineState::Idle{}, false, true, {{"state.idle", {}}, 0}},
        LineCase{"FailedStart", std::nullopt, false, true, {{"main.not_running", {}}, 4}},
        LineCase{"RunningWithoutState", std::nullopt, true, false, {{"state.syncing", {}}, 1}},
        LineCase{"NothingRuns", std::nullopt, false, false, {{"tray.not_configured", {}}, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecisionLine, WhatWaitsForTheUserIsShownWithItsCount) {
  // These names are free text for the failure message, so unlike those of the table above they may
  // contain spaces.
  struct Case {
    const char* name;
    service::StatusView status;
    std::optional<StatusLine> line;
  };
  // Two rows set several fields at once to pin the order: 1 mass change with 20 deletions shows
  // the deletions and their count, and the guard hides 3 deletions without showing a count.
  const std::vector<Case> cases = {
      {"nothing waits", {}, std::nullopt},
      {"held deletions",
       {.pending_mass_changes = 1, .pending_deletes = 20},
       StatusLine{{"status.deletes_pending", {{"count", "20"}}}, 3}},
      {"held changes", {.pending_mass_changes = 2}, StatusLine{{"status.mass_pending", {}}, 3}},
      {"the upload guard before held deletions",
       {.pending_mass_changes = 1,
        .upload_guard = service::UploadGuardView{},
        .pending_deletes = 3},
       StatusLine{{"status.upload_guard", {}}, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(decision_line(c.status), c.line) << c.name;
}

// Each test gets a new fixture and with it a new application, so a state or slot set in one test
// is not there in the next.
class CurrentTest : public ::testing::Test {
 protected:
  testing::TestApp t;
};

TEST_F(CurrentTest, TranslatesTheLineAndReadsTheAccount) {
  (void)settings::update(*t.paths, [](settings::Settings& s) { s.email = "anna@example.com"; });
  // Only the state is set and no service is started. The text, the picture and `paused` therefore
  // come from the state, while `running` stays false.
  t.app->state.engine_state.with(
      [](auto& state) { state = EngineState::Paused{PauseReason::kUser}; });

  const TrayView view = current(*t.app, ui_text::Lang::kEn);
  EXPECT_EQ(view.text, "Sync paused");
  EXPECT_TRUE(view.paused);
  EXPECT_FALSE(view.running);
  EXPECT_TRUE(view.signed_in);
  EXPECT_EQ(view.icon, 3);
}

// The address contains U+202E, which would make the characters after it run right to left. It is
// expected as U+FFFD, with the whole address between U+2068 and U+2069, so that its direction
// cannot disturb the sentence around it.
TEST_F(CurrentTest, AServerGivenAddressSitsInAnIsolate) {
  t.app->state.engine_state.with([](auto& state) {
    state = EngineState::Stopped{StopReason::ArchiveMoved{"https://\u202Eelpmaxe.a"}};
  });
  EXPECT_EQ(current(*t.app, ui_text::Lang::kEn).text,
            ui_text::tr(ui_text::Lang::kEn, "state.stopped.archive_moved_url",
                        {{"new_url", "\u2068https://\uFFFDelpmaxe.a\u2069"}}));
}

// With no state and an error in a free slot, `status_line` reaches its second choice, picture 4.
// No address was saved in the settings, so `signed_in` is false.
TEST_F(CurrentTest, AFailedStartWithoutStateIsNotRunning) {
  t.app->state.slot.with([](Slot& slot) {
    slot = service::ServiceError(service::ServiceError::Kind::kLoginRequired);
  });
  const TrayView view = current(*t.app, ui_text::Lang::kIt);
  EXPECT_EQ(view.text, "Sincronizzazione non attiva");
  EXPECT_EQ(view.icon, 4);
  EXPECT_FALSE(view.signed_in);
}

// The slot holds the same kind of error as in the test before, but it cannot be read while locked:
// the line is the one for a running service, with picture 1 instead of 4.
TEST_F(CurrentTest, ASlotHeldElsewhereCountsAsRunningNotFailed) {
  t.app->state.slot.with([](Slot& slot) {
    slot = service::ServiceError(service::ServiceError::Kind::kLoginRequired);
  });
  TrayView view;
  {
    // Held until `join` returns, so the other thread is certain to find the slot taken. A second
    // thread is needed because a plain mutex must not be tried again by the thread that owns it.
    std::unique_lock lock(t.app->state.slot.mutex);
    // Asked from another thread while this one holds the slot.
    std::thread([&] { view = current(*t.app, ui_text::Lang::kEn); }).join();
  }
  EXPECT_TRUE(view.running);
  EXPECT_EQ(view.text, "Syncing…");
  EXPECT_EQ(view.icon, 1);
}

}  // namespace
}  // namespace corvessa::desktop::tray
