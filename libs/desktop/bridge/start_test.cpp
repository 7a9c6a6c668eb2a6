/*
 * Drives the starter thread with scripted answers in place of a real service, to pin when it
 * waits, tries again, gives up or writes the slot. A test hands ScriptedStart's parts to
 * start_from_settings, lets the thread run out with threads_ended, and then reads the slot through
 * status(), the number of calls, the log and the sleeps the test clock noted. Tests that need a
 * certain interleaving hold the script on a promise, or enter the stoppers count by hand to stand
 * for a service still shutting down.
 */
#include "desktop/bridge/start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/bridge/status.h"
#include "desktop/bridge/workers.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "engine/bandwidth.h"
#include "service/log/logfile.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::bridge {
namespace {

using service::ServiceError;
using Kind = ServiceError::Kind;
using service::testing::ServiceSetup;

// A start that answers from a script and counts its calls; the script sees
// the call's number, from 1.
struct ScriptedStart {
  explicit ScriptedStart(std::function<StartResult(int call)> answer)
      : state(std::make_shared<State>(std::move(answer))) {}

  StartParts parts(bool secret_service_missing = false) const {
    // The lambda shares the state instead of pointing at this object: the starter keeps its own
    // copy of the parts, and both sides must see the same count and script.
    return {.start =
                [state = state](const std::shared_ptr<App>&, const settings::Account& account) {
                  state->accounts.push_back(account);
                  return state->answer(++state->calls);
                },
            .secret_service_missing = [secret_service_missing] { return secret_service_missing; }};
  }
  int calls() const { return state->calls; }

  struct State {
    explicit State(std::function<StartResult(int)> a) : answer(std::move(a)) {}
    std::function<StartResult(int)> answer;
    std::atomic<int> calls{0};
    // Filled on the starter thread without a lock, so a test reads it after threads_ended.
    std::vector<settings::Account> accounts;
  };
  std::shared_ptr<State> state;
};

StartResult failing(Kind kind) { return std::unexpected(ServiceError(kind)); }

class StartTest : public ::testing::Test {
 protected:
  StartTest() {
    EXPECT_TRUE(service::logfile::init(*t.paths->data_dir() / "logs"));
    configure();
  }
  // start_from_settings sets limits that belong to the whole process; without this reset they
  // would carry over into the next test.
  ~StartTest() override { engine::bandwidth::set_limits(0, 0); }

  // Not part of the constructor, because ASSERT_TRUE returns from its function and gtest allows
  // that only where the function returns void.
  void configure() {
    ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
      s.server_url = "https://archivio.example";
      s.email = "anna@example.it";
      s.local_root = "/home/anna/Corvessa";
    }));
  }
  // Every thread of the desktop layer holds a clone of the handle.
  bool threads_ended() const {
    // A count of 1 leaves just the fixture's own handle. The starter drops its handle after its
    // last put and after leaving the starters count, so slot, log and counts are final for it by
    // then.
    return ServiceSetup::eventually([&] { return t.app.use_count() == 1; });
  }
  std::optional<Kind> error() const {
    const auto error = status(*t.app).error;
    return error ? std::optional(error->kind()) : std::nullopt;
  }
  std::vector<std::string> log_lines_with(std::string_view text) const {
    std::ifstream in(*t.paths->data_dir() / "logs" / "corvessa.log");
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // A total over everything the views have received. It can be lower than the number of changed()
  // calls, since calls made before the loop runs share one refresh.
  std::size_t changes() {
    t.ui->run_all();
    return std::ranges::count_if(t.views->received(),
                                 [](const WebEvent& e) { return e.name == "service-changed"; });
  }

  testing::TestApp t;
};

// The slot begins with an error to show that the stop clears it. The limits are set before the
// account is looked at, and the download limit, absent from the settings, becomes 0.
TEST_F(StartTest, SettingsWithoutAnAccountLeaveTheSlotStoppedAndStillSetTheLimits) {
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
    s.email.reset();
    s.bandwidth_up_kbps = 256;
  }));
  t.app->state.slot.with([](Slot& slot) { slot.emplace<ServiceError>(Kind::kNetwork); });
  ScriptedStart start([](int) { return failing(Kind::kInternal); });

  start_from_settings(t.app, start.parts());

  EXPECT_EQ(status(*t.app), StatusResponse{});
  EXPECT_EQ(changes(), 1u);
  EXPECT_EQ(engine::bandwidth::limit(engine::bandwidth::Direction::kUpload), 256u);
  EXPECT_EQ(engine::bandwidth::limit(engine::bandwidth::Direction::kDownload), 0u);
  EXPECT_TRUE(threads_ended());
  EXPECT_EQ(start.calls(), 0);
}

TEST_F(StartTest, AStartTakesTheAccountOfTheSettingsAndReportsItsOutcome) {
  ScriptedStart start([](int) { return failing(Kind::kServerNotResponding); });
  start_from_settings(t.app, start.parts());
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(error(), Kind::kServerNotResponding);
  EXPECT_EQ(start.state->accounts,
            (std::vector<settings::Account>{
                {"https://archivio.example", "anna@example.it", "/home/anna/Corvessa"}}));
  // Starting, then the outcome; the event loop joins them when it is slow.
  EXPECT_GE(changes(), 1u);
}

// The first starter must be inside its script before the second start comes; superseded any
// earlier, it would give up in wait_for_stops with no call at all. The second does not wait for
// it, since only stoppers are waited for. Once released, the first start's kNetwork reaches put,
// which finds a newer generation and drops it.
TEST_F(StartTest, OfTwoQuickStartsOnlyTheSecondWritesTheSlot) {
  std::promise<void> first_began;
  std::promise<void> release_first;
  std::shared_future<void> released = release_first.get_future().share();
  ScriptedStart first([&, released](int) {
    first_began.set_value();
    released.wait();
    return failing(Kind::kNetwork);
  });
  ScriptedStart second([](int) { return failing(Kind::kServerNotResponding); });

  start_from_settings(t.app, first.parts());
  first_began.get_future().wait();
  start_from_settings(t.app, second.parts());
  ASSERT_TRUE(ServiceSetup::eventually([&] { return error() == Kind::kServerNotResponding; }));
  release_first.set_value();

  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(error(), Kind::kServerNotResponding);
  EXPECT_EQ(first.calls(), 1);
}

TEST_F(StartTest, AStartWaitsForEveryServiceStillStoppingNotOnlyTheOneItStopped) {
  // A stop of an earlier restart, still shutting its service down.
  work_of(*t.app)->stoppers.enter();
  std::atomic<bool> called_while_stopping = false;
  ScriptedStart start([&](int) {
    called_while_stopping = !work_of(*t.app)->stoppers.idle();
    return failing(Kind::kNetwork);
  });
  start_from_settings(t.app, start.parts());
  // The starter looks at the stoppers every 50 ms, so in these 200 ms it has had several chances
  // to go ahead wrongly.
  EXPECT_FALSE(work_of(*t.app)->starters.wait_idle_for(std::chrono::milliseconds(200)));
  EXPECT_EQ(start.calls(), 0);

  work_of(*t.app)->stoppers.leave();
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(start.calls(), 1);
  EXPECT_FALSE(called_while_stopping);
  EXPECT_EQ(error(), Kind::kNetwork);
}

// The stoppers count entered by hand stays up until the starter has ended, so being superseded is
// its only way out before the deadline.
TEST_F(StartTest, AStarterWaitingForAnOldStopEndsAsSoonAsItIsSuperseded) {
  work_of(*t.app)->stoppers.enter();
  ScriptedStart start([](int) { return failing(Kind::kNetwork); });
  start_from_settings(t.app, start.parts());
  (void)stop(*t.app);
  // Well within the two minutes it would otherwise wait.
  EXPECT_TRUE(work_of(*t.app)->starters.wait_idle_for(std::chrono::seconds(5)));
  work_of(*t.app)->stoppers.leave();
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(start.calls(), 0);
  EXPECT_EQ(status(*t.app), StatusResponse{.configured = true});
}

TEST_F(StartTest, TheQuitKnowsWhenAStartAStopOrAWipeStillRuns) {
  EXPECT_FALSE(at_work(*t.app));
  t.app->state.wipe_started = true;
  EXPECT_TRUE(at_work(*t.app));
  // Put back before the start below, which would otherwise refuse to run during a wipe.
  t.app->state.wipe_started = false;

  work_of(*t.app)->stoppers.enter();
  EXPECT_TRUE(at_work(*t.app));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ScriptedStart start([released](int) {
    released.wait();
    return failing(Kind::kNetwork);
  });
  start_from_settings(t.app, start.parts());
  work_of(*t.app)->stoppers.leave();
  // There is no gap between the two counts: start_from_settings enters the starters before it
  // returns, and only then does the stopper leave.
  EXPECT_TRUE(at_work(*t.app));
  release.set_value();
  ASSERT_TRUE(threads_ended());
  EXPECT_FALSE(at_work(*t.app));
}

TEST_F(StartTest, ALockedStateFolderIsTriedFortyTimesHalfASecondApart) {
  ScriptedStart start([](int) { return failing(Kind::kAlreadyRunning); });
  start_from_settings(t.app, start.parts());
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(start.calls(), 40);
  // The fortieth attempt returns its result without a pause, which leaves 39 pauses, 19.5 s in
  // all.
  EXPECT_EQ(t.clock->sleeps(), std::vector<std::uint64_t>(39, 500));
  EXPECT_EQ(error(), Kind::kAlreadyRunning);
}

TEST_F(StartTest, ALockThatGoesAwayLetsTheStartThrough) {
  ScriptedStart start(
      [](int call) { return failing(call < 3 ? Kind::kAlreadyRunning : Kind::kNetwork); });
  start_from_settings(t.app, start.parts());
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(start.calls(), 3);
  EXPECT_EQ(error(), Kind::kNetwork);
}

// Calls 1 to 8 fail on the keyring and the ninth ends the loop. The waits double from 5 s, and 320
// is cut to 300. They add up to 915 s, slept in slices of 500 ms: 1830 sleeps. Calls 2 to 9 each
// look at the slot and find the keyring error, because put writes it before the wait begins.
TEST_F(StartTest, AKeyringThatDoesNotAnswerIsAskedAgainAfterGrowingWaits) {
  std::vector<std::optional<Kind>> between;
  std::mutex mutex;
  ScriptedStart start([&](int call) {
    if (call > 1) {
      std::lock_guard lock(mutex);
      between.push_back(error());
    }
    return failing(call <= 8 ? Kind::kKeychainUnavailable : Kind::kNetwork);
  });
  start_from_settings(t.app, start.parts());
  ASSERT_TRUE(threads_ended());

  const std::uint64_t waits_s[] = {5, 10, 20, 40, 80, 160, 300, 300};
  std::vector<std::string> expected;
  std::uint64_t total_s = 0;
  for (std::uint64_t s : waits_s) {
    expected.push_back(" AVVISO portachiavi non disponibile all'avvio: nuovo tentativo fra " +
                       std::to_string(s) + " s");
    total_s += s;
  }
  std::vector<std::string> lines = log_lines_with("nuovo tentativo fra");
  // Drops what stands before the first space and keeps the space, which is why the expected lines
  // begin with one.
  for (std::string& line : lines) line = line.substr(line.find(' '));
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(t.clock->sleeps(), std::vector<std::uint64_t>(total_s * 2, 500));
  EXPECT_EQ(between, std::vector<std::optional<Kind>>(8, Kind::kKeychainUnavailable));
  EXPECT_EQ(error(), Kind::kNetwork);
}

// The keyring error is turned into kLoginRequired before anything is put or slept, so no second
// attempt follows.
TEST_F(StartTest, WithoutAnySecretServiceTheStartAsksForANewSignIn) {
  ScriptedStart start([](int) { return failing(Kind::kKeychainUnavailable); });
  start_from_settings(t.app, start.parts(/*secret_service_missing=*/true));
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(error(), Kind::kLoginRequired);
  EXPECT_EQ(start.calls(), 1);
  EXPECT_TRUE(t.clock->sleeps().empty());
  EXPECT_EQ(
      log_lines_with("AVVISO nessun portachiavi nella sessione: serve un nuovo accesso (D130)")
          .size(),
      1u);
}

TEST_F(StartTest, AStopDuringTheKeyringWaitEndsTheStarterWithinHalfASecond) {
  // Real sleeps, since the time the starter takes to end is what is measured. The first wait is 5
  // s, and the generation is looked at after each 500 ms slice.
  t.app->clock = std::make_shared<protocol::SystemClock>();
  ScriptedStart start([](int) { return failing(Kind::kKeychainUnavailable); });
  start_from_settings(t.app, start.parts());
  ASSERT_TRUE(ServiceSetup::eventually([&] { return error() == Kind::kKeychainUnavailable; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto stopped_at = std::chrono::steady_clock::now();
  (void)stop(*t.app);
  ASSERT_TRUE(threads_ended());
  // Half a second, and what a busy test machine adds to it.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::milliseconds(1500));
  EXPECT_EQ(start.calls(), 1);
  EXPECT_EQ(status(*t.app), StatusResponse{.configured = true});
}

// With no service in the slot there is nothing to shut down, yet the future must still become
// ready, or whoever waits on it would hang.
TEST_F(StartTest, AStopLeavesTheSlotStoppedAndForgetsTheState) {
  t.app->state.slot.with([](Slot& slot) { slot.emplace<slot::Starting>(); });
  t.app->state.engine_state.with([](auto& s) { s = engine::events::EngineState::Idle{}; });
  StopDone done = stop(*t.app);
  EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(status(*t.app), StatusResponse{.configured = true});
  EXPECT_EQ(t.app->state.engine_state.with([](auto& s) { return s; }), std::nullopt);
}

TEST_F(StartTest, TheRealStartNeedsADataFolderAndStoredCredentials) {
  const settings::Account account{"https://archivio.example", "anna@example.it",
                                  (std::filesystem::path(t.dir.path()) / "radice").string()};
  EXPECT_EQ(start(t.app, account).error().kind(), Kind::kLoginRequired);
  // The data folder is checked before the credentials, so the answer changes to kInternal although
  // those are still missing.
  t.paths->data_.reset();
  EXPECT_EQ(start(t.app, account).error().kind(), Kind::kInternal);
}

}  // namespace
}  // namespace corvessa::desktop::bridge
