/*
 * Drives the start, window events, second launches and the tray decision against a test
 * application with fake windows and a fake tray. The fixture's account settings and tray are put
 * in place before the call under test, since that call reads them. Results are read back from the
 * fake windows' state, their list of requests and the log file on disk. One test also measures how
 * long the calling thread is held while the keyring gives no answer.
 */
#include "desktop/start/setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bridge/proxy.h"
#include "desktop/bridge/status.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "service/signin/keychain_token_store.h"

namespace corvessa::desktop::start {
namespace {

using testing::FakeTray;
using Args = std::vector<std::string>;

// Each test gets a fixture of its own, so settings, windows and log start afresh; within one test
// they carry over from call to call.
class SetupTest : public ::testing::Test {
 protected:
  void configure() {
    // The folder must exist first, as an ofstream does not create it. The stream is a temporary,
    // so the file is flushed and closed when the statement ends.
    std::filesystem::create_directories(*t.paths->config_dir());
    std::ofstream(*t.paths->config_dir() / "impostazioni.json")
        << R"({"server_url":"https://a.example","email":"u@example.com","local_root":"/tmp/x"})";
  }
  void without_tray() { t.app->tray = std::make_shared<FakeTray>(false); }
  const testing::FakeWindows::State& main() { return *t.windows->state(kMainWindow); }
  // Reads the file anew at each call; a log that cannot be opened gives an empty string.
  std::string log() {
    std::ifstream in(*t.paths->data_dir() / "logs" / "corvessa.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  testing::TestApp t;
};

// The missing key is what gets logged although self_updating is false too, because log_update_mode
// looks at the key first.
TEST_F(SetupTest, LogsTheStartInTheDataFolder) {
  setup_app(t.app, false, Args{"corvessa"});
  EXPECT_NE(log().find(" INFO avvio di Corvessa 1.7.3 (linux)\n"), std::string::npos) << log();
  EXPECT_NE(log().find(" AVVISO aggiornamenti automatici disattivati: chiave pubblica non "
                       "configurata\n"),
            std::string::npos);
}

TEST_F(SetupTest, AKeyringThatDoesNotAnswerNeverHoldsTheUiThread) {
  using Op = service::testing::LatchedKeyBackend::Op;
  using Clock = std::chrono::steady_clock;
  std::filesystem::create_directories(*t.paths->config_dir());
  std::ofstream(*t.paths->config_dir() / "impostazioni.json")
      << R"({"server_url":"https://a.example","email":"u@example.com","local_root":"/tmp/x",)"
         R"("proxy_mode":"manual","proxy_host":"127.0.0.1","proxy_port":3128,"proxy_user":"u"})";
  // Held before setup_app, so that the first read of the start already meets a keyring that does
  // not answer.
  t.keyring->hold(Op::kGet);

  // The test's thread is the UI thread; each turn of its loop is a tick.
  const std::thread::id ui_thread = std::this_thread::get_id();
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  // Keeps the longest gap between two ticks: gaps of 2, 40 and 1 ms leave 40 ms. A call that
  // blocks between two ticks therefore shows up in full.
  const auto tick = [&] {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, now - last);
    last = now;
  };
  setup_app(t.app, false, Args{"corvessa"});
  tick();
  // As a save of the proxy settings applies them.
  bridge::apply_proxy(t.app, /*restart=*/true);
  tick();
  // Until the start has come back from the keyring, its bound passed: as a
  // keyring that does not answer, or as none at all where the test has no
  // session bus.
  const auto gave_up = [&] { return bridge::status(*t.app).error.has_value(); };
  // Bounds the wait, so a start that never gives up fails the assertion below instead of hanging
  // the test.
  const Clock::time_point deadline = Clock::now() + base::testing::patience();
  while (!gave_up() && Clock::now() < deadline) {
    t.ui->run_all();
    tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Comes before the ASSERT, which leaves the test body on failure and would skip the release.
  t.keyring->release(Op::kGet);

  ASSERT_TRUE(gave_up());
  // Both reads must have been tried, or a start that never asked the keyring would pass the timing
  // check for nothing.
  EXPECT_GE(t.keyring->reads_of("https://a.example u@example.com"), 1);
  EXPECT_GE(t.keyring->reads_of(std::string(settings::kProxyKeyAccount)), 1);
  EXPECT_FALSE(t.keyring->called_on(ui_thread));
  const auto stall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
  std::cout << "longest stall of the UI thread while the keyring did not answer: " << stall_ms
            << " ms\n";
  // Waiting on the keyring would stall it for the keyring's whole bound.
  EXPECT_LT(std::chrono::milliseconds(stall_ms), service::signin::kKeyringTimeout / 2);
}

TEST_F(SetupTest, AnAutostartOfAConfiguredAccountGoesToTheTray) {
  configure();
  setup_app(t.app, false, Args{"corvessa", "--minimized"});
  EXPECT_FALSE(main().visible);
  EXPECT_FALSE(main().minimized);
}

TEST_F(SetupTest, WithoutANotificationAreaTheHiddenStartMinimizes) {
  configure();
  without_tray();
  setup_app(t.app, false, Args{"corvessa", "--minimized"});
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().minimized);
  EXPECT_NE(log().find(" AVVISO nessuna area di notifica nel desktop: la finestra resta "
                       "l'unico accesso\n"),
            std::string::npos);
}

// No settings file is written, so no account is configured and "--minimized" alone does not hide
// the window.
TEST_F(SetupTest, AFirstStartShowsTheSignInWhateverTheArguments) {
  setup_app(t.app, false, Args{"corvessa", "--minimized"});
  EXPECT_TRUE(main().visible);
  EXPECT_FALSE(main().minimized);
}

TEST_F(SetupTest, OnlyAnAutostartOfAConfiguredAccountWithANotificationAreaStartsInTheTray) {
  struct Case {
    bool configured;
    bool minimized;
    bool tray;
    bool in_tray;
  };
  // The first case meets all three conditions; each of the others drops exactly one of them and
  // must not start in the tray.
  for (const Case c : {Case{true, true, true, true}, Case{false, true, true, false},
                       Case{true, false, true, false}, Case{true, true, false, false}}) {
    if (c.configured) configure();
    if (!c.tray) without_tray();
    const Args args = c.minimized ? Args{"corvessa", "--minimized"} : Args{"corvessa"};
    EXPECT_EQ(starts_in_tray(*t.app, args), c.in_tray) << c.configured << c.minimized << c.tray;
    // The cases share one fixture, so the account and the tray are reset for the next one.
    std::filesystem::remove(*t.paths->config_dir() / "impostazioni.json");
    t.app->tray = std::make_shared<FakeTray>(true);
  }
}

TEST_F(SetupTest, ClosingTheMainWindowHidesItOrMinimizesIt) {
  on_window_event(*t.app, kMainWindow, WindowEvent::kCloseRequested);
  EXPECT_FALSE(main().visible);

  // The first close left the window hidden, so it is added again before the branch without a tray
  // is tried.
  t.windows->add(kMainWindow);
  without_tray();
  on_window_event(*t.app, kMainWindow, WindowEvent::kCloseRequested);
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().minimized);
}

TEST_F(SetupTest, OnlyThePanelHidesWhenItLosesTheFocus) {
  t.windows->add(kPanelWindow);
  on_window_event(*t.app, kMainWindow, WindowEvent::kFocusLost);
  on_window_event(*t.app, kPanelWindow, WindowEvent::kFocusGained);
  EXPECT_TRUE(t.windows->state(kPanelWindow)->visible);
  on_window_event(*t.app, kPanelWindow, WindowEvent::kFocusLost);
  EXPECT_FALSE(t.windows->state(kPanelWindow)->visible);
  EXPECT_TRUE(main().visible);
  on_window_event(*t.app, kPanelWindow, WindowEvent::kCloseRequested);
  // The panel is already hidden by then; the last request shows that closing asks for a hide, not
  // for a minimize.
  EXPECT_EQ(t.windows->requests().back(), "hide pannello");
}

TEST_F(SetupTest, ASecondLaunchShowsTheMainWindowUnlessItIsAnAutostart) {
  t.windows->add(kMainWindow, {.visible = false});
  on_second_instance(*t.app, Args{"corvessa", "--minimized"});
  // Runs what may have been queued, so that an empty list means nothing was asked, not that it is
  // still waiting.
  t.ui->run_all();
  EXPECT_TRUE(t.windows->requests().empty());

  on_second_instance(*t.app, Args{"corvessa", "--activation-token=abc"});
  t.ui->run_all();
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().focused);
}

}  // namespace
}  // namespace corvessa::desktop::start
