/*
 * Chooses menu ids as the tray would and checks what reaches the windows, the pages, the opener,
 * the log and the loop. `choose` runs the action and then drains the loop, so queued window work
 * is done before the checks. Opening the site finishes in its own time, and the tests that need it
 * wait.
 */
#include "desktop/tray/on_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "service/log/logfile.h"
#include "service/testing/service_setup.h"
#include "service/web_todo.h"

namespace corvessa::desktop::tray {
namespace {

using service::testing::ServiceSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class OnMenuTest : public ::testing::Test {
 protected:
  OnMenuTest() {
    // Hidden at first, so that a visible window can only come from the action under test.
    t.windows->add(kMainWindow, {.visible = false});
    (void)settings::update(*t.paths, [&](settings::Settings& s) {
      s.server_url = "https://a.example";
      s.local_root = t.dir.path() + "/Corvessa";
    });
  }

  void choose(std::string_view id) {
    on_menu(t.app, id);
    t.ui->run_all();
  }
  bool main_shown() const { return t.windows->state(kMainWindow)->visible; }
  std::string log() const {
    // The current log file is dereferenced unchecked, so a log must be initialised before this is
    // called.
    std::ifstream in(*service::logfile::current());
    return {std::istreambuf_iterator<char>(in), {}};
  }

  testing::TestApp t;
};

TEST_F(OnMenuTest, PauseAndResumeAreLoggedAsFromTheMenu) {
  ASSERT_TRUE(service::logfile::init(*t.paths->data_dir() / "logs"));
  choose("pause");
  choose("resume");
  EXPECT_THAT(log(), HasSubstr(" INFO comando Pause da: menu dell'icona\n"));
  EXPECT_THAT(log(), HasSubstr(" INFO comando Resume da: menu dell'icona\n"));
}

TEST_F(OnMenuTest, SettingsAndLogoutBringTheMainWindowToTheirScreens) {
  for (const char* screen : {"settings", "logout"}) {
    // Hidden anew each round, so the window shown for "settings" cannot pass for "logout".
    t.windows->add(kMainWindow, {.visible = false});
    choose(screen);
    EXPECT_TRUE(main_shown()) << screen;
    EXPECT_THAT(t.views->received(), Contains(WebEvent{"navigate", screen}));
  }
}

TEST_F(OnMenuTest, OpenAppShowsTheMainWindow) {
  choose("open_app");
  EXPECT_TRUE(main_shown());
  // Showing the window sends no navigation, so the page stays where it was.
  EXPECT_THAT(t.views->received(), IsEmpty());
}

TEST_F(OnMenuTest, OpenFolderOpensTheSynchronisedFolder) {
  choose("open_folder");
  EXPECT_THAT(t.opener->opened(), ElementsAre(t.dir.path() + "/Corvessa"));
}

TEST_F(OnMenuTest, OpenWebOpensTheArchivesSite) {
  choose("open_web");
  // The opener is called later than `choose` returns, so the test polls until an address arrives.
  EXPECT_TRUE(ServiceSetup::eventually([&] { return !t.opener->waited().empty(); }));
  EXPECT_THAT(t.opener->waited(), ElementsAre("https://a.example/"));
}

TEST_F(OnMenuTest, AToDoOpensOnlyItsOwnSafeAddress) {
  t.app->state.web_todos.with([](std::vector<service::WebTodoItem>& todos) {
    // Plain http, then credentials in the address, then two entries of one kind, of which only the
    // first may open.
    todos = {{protocol::WebLinkKind::kTrash, 1, "http://a.example/tray-trash"},
             {protocol::WebLinkKind::kDevices, 1, "https://eve:pw@a.example/tray-devices"},
             {protocol::WebLinkKind::kApprovals, 3, "https://a.example/tray-approvals"},
             {protocol::WebLinkKind::kApprovals, 4, "https://a.example/tray-second"}};
  });
  // Refused at once, without a thread: whatever opens next is the last one.
  choose("todo.trash");
  choose("todo.devices");
  // A kind that is not in the list, as when the list has changed since the menu was built.
  choose("todo.deadlines");
  choose("todo.approvals");
  EXPECT_TRUE(ServiceSetup::eventually([&] { return !t.opener->waited().empty(); }));
  EXPECT_THAT(t.opener->waited(), ElementsAre("https://a.example/tray-approvals"));
}

TEST_F(OnMenuTest, QuitEndsTheLoop) {
  choose("quit");
  EXPECT_TRUE(t.ui->exit_asked());
}

TEST_F(OnMenuTest, TheStatusLineAndUnknownIdsDoNothing) {
  // Among these are the prefix alone, the prefix with an unknown kind, and "open", which is only
  // the beginning of real ids.
  for (const char* id : {"status", "", "todo.", "todo.nonsense", "open", "separator"}) {
    choose(id);
  }
  EXPECT_FALSE(main_shown());
  EXPECT_FALSE(t.ui->exit_asked());
  EXPECT_THAT(t.views->received(), IsEmpty());
  EXPECT_THAT(t.opener->opened(), IsEmpty());
  EXPECT_THAT(t.windows->requests(), IsEmpty());
}

}  // namespace
}  // namespace corvessa::desktop::tray
