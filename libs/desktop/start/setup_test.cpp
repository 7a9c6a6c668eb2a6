#include "desktop/start/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/testing/test_app.h"

namespace corvessa::desktop::start {
namespace {

using testing::FakeTray;
using Args = std::vector<std::string>;

class SetupTest : public ::testing::Test {
 protected:
  void configure() {
    std::filesystem::create_directories(*t.paths->config_dir());
    std::ofstream(*t.paths->config_dir() / "impostazioni.json")
        << R"({"server_url":"https://a.example","email":"u@example.com","local_root":"/tmp/x"})";
  }
  void without_tray() { t.app->tray = std::make_shared<FakeTray>(false); }
  const testing::FakeWindows::State& main() { return *t.windows->state(kMainWindow); }
  std::string log() {
    std::ifstream in(*t.paths->data_dir() / "logs" / "corvessa.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  testing::TestApp t;
};

TEST_F(SetupTest, LogsTheStartInTheDataFolder) {
  setup_app(t.app, false, Args{"corvessa"});
  EXPECT_NE(log().find(" INFO avvio di Corvessa 1.7.3 (linux)\n"), std::string::npos) << log();
  EXPECT_NE(log().find(" AVVISO aggiornamenti automatici disattivati: chiave pubblica non "
                       "configurata\n"),
            std::string::npos);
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

TEST_F(SetupTest, AFirstStartShowsTheSignInWhateverTheArguments) {
  setup_app(t.app, false, Args{"corvessa", "--minimized"});
  EXPECT_TRUE(main().visible);
  EXPECT_FALSE(main().minimized);
}

TEST_F(SetupTest, ClosingTheMainWindowHidesItOrMinimizesIt) {
  on_window_event(*t.app, kMainWindow, WindowEvent::kCloseRequested);
  EXPECT_FALSE(main().visible);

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
  EXPECT_EQ(t.windows->requests().back(), "hide pannello");
}

TEST_F(SetupTest, ASecondLaunchShowsTheMainWindowUnlessItIsAnAutostart) {
  t.windows->add(kMainWindow, {.visible = false});
  on_second_instance(*t.app, Args{"corvessa", "--minimized"});
  t.ui->run_all();
  EXPECT_TRUE(t.windows->requests().empty());

  on_second_instance(*t.app, Args{"corvessa", "--activation-token=abc"});
  t.ui->run_all();
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().focused);
}

}  // namespace
}  // namespace corvessa::desktop::start
