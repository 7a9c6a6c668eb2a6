/*
 * Runs the whole start-up on a test application, then looks at the fake tray, the log file and
 * what the pages received. The tests prepare the tray first and call `set_up` afterwards, because
 * the start-up is what creates the icon and the panel.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop/start/setup.h"
#include "desktop/testing/test_app.h"
#include "service/log/logfile.h"

// The tray as the start-up sequence leaves it.
namespace corvessa::desktop::tray {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

class StartupTest : public ::testing::Test {
 protected:
  // Left to the test to call, so that it can swap the tray or make it refuse beforehand.
  void set_up() { start::setup_app(t.app, false, Args{"corvessa"}); }
  // Opens the file anew at each call; a file that cannot be opened reads as an empty string.
  std::string log() {
    std::ifstream in(*t.paths->data_dir() / "logs" / "corvessa.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  testing::TestApp t;
};

TEST_F(StartupTest, CreatesTheIconAndTheHiddenPanel) {
  set_up();
  EXPECT_TRUE(t.tray->created());
  EXPECT_TRUE(t.tray->panel_exists());
  EXPECT_FALSE(t.tray->panel_visible());
}

TEST_F(StartupTest, WithoutANotificationAreaThereIsStillAPanel) {
  auto without = std::make_shared<testing::FakeTray>(false);
  // From here the application uses `without`, so the checks ask it and not `t.tray`.
  t.app->tray = without;
  set_up();
  EXPECT_FALSE(without->created());
  EXPECT_TRUE(without->panel_exists());
  EXPECT_THAT(log(), Not(HasSubstr("icona nella barra")));
}

TEST_F(StartupTest, RefusalsAreLoggedAndTheStartGoesOn) {
  t.tray->refuse_create("nessun watcher");
  t.tray->refuse_panel("nessun display");
  set_up();
  EXPECT_THAT(log(),
              HasSubstr(" AVVISO icona nella barra di sistema non disponibile: nessun watcher\n"));
  EXPECT_THAT(log(), HasSubstr(" AVVISO pannello della barra non disponibile: nessun display\n"));
  // The service start still ran: the pages heard of it.
  t.ui->run_all();
  EXPECT_THAT(t.views->received(), ::testing::Contains(WebEvent{"service-changed", nullptr}));
}

}  // namespace
}  // namespace corvessa::desktop::tray
