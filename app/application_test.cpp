/*
 * Runs the built program as a child process and judges it from outside: by exit status, output and
 * the windows on the X display. Program gives the runs of one test the same temporary folders and
 * environment, which a test may change through env() before start(). Windows appear and vanish in
 * the child's own time, so the tests poll with wait_visible before they look closer. A launch
 * beside a running one must end by itself, while the first stays up.
 */
#include "app/application.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/child_process.h"
#include "app/testing/x_display.h"
#include "base/testing/patience.h"
#include "desktop/testing/owned_bus_name.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::app {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::windows_titled;

constexpr char kTitle[] = "Corvessa";

// The program's runs in a test: its per-user folders below a temporary one.
class Program {
 public:
  Program() : env_(testing::current_environment()) {
    for (const char* folder : {"home", "config", "data", "cache", "output"}) dir_.mkdir(folder);
    env_["HOME"] = dir_.at("home");
    env_["XDG_CONFIG_HOME"] = dir_.at("config");
    env_["XDG_DATA_HOME"] = dir_.at("data");
    env_["XDG_CACHE_HOME"] = dir_.at("cache");
    // Startup tokens inherited from whatever launched the tests belong to another start.
    env_.erase("XDG_ACTIVATION_TOKEN");
    env_.erase("DESKTOP_STARTUP_ID");
  }

  std::map<std::string, std::string>& env() { return env_; }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args = {}) {
    // The binary's path takes the place of argv[0], so callers give just what follows it.
    args.insert(args.begin(), CORVESSA_BINARY);
    return std::make_unique<ChildProcess>(args, env_, dir_.at("output"));
  }

 private:
  // The runs use folders in here, so a test declares its Program before them and it is destroyed
  // after them.
  platform::testing::TempDir dir_;
  std::map<std::string, std::string> env_;
};

// Waits until `count` windows titled "Corvessa" are on screen.
bool wait_visible(std::size_t count,
                  std::chrono::milliseconds timeout = base::testing::patience()) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The count must match exactly, so 0 waits for the windows to go. The look comes before the
  // deadline check: even a spent timeout gets one.
  while (windows_titled(kTitle, true).size() != count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(AppProcessTest, TheReportNeedsNoDisplayAndEndsAtOnce) {
  Program program;
  program.env().erase("DISPLAY");
  program.env().erase("WAYLAND_DISPLAY");

  // Either spelling of the option works, also behind another argument.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--diagnostics"}, {"--minimized", "--diagnostica"}}) {
    auto report = program.start(args);
    ASSERT_EQ(report->wait(base::testing::patience()), 0) << report->err();
    const std::string out = report->out();
    EXPECT_TRUE(out.starts_with("Corvessa 1.7.3\nsistema: linux\npacchetto: ")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
  }
}

TEST(AppProcessTest, WithoutADisplayTheStartFails) {
  Program program;
  // Both variables have to go, as GTK could open a display through either.
  program.env().erase("DISPLAY");
  program.env().erase("WAYLAND_DISPLAY");

  auto run = program.start();
  // 101 is the status run_application returns when gtk_init_check fails, before the application
  // registers.
  ASSERT_EQ(run->wait(base::testing::patience()), 101);
  EXPECT_TRUE(run->err().starts_with("avvio dell'applicazione non riuscito: ")) << run->err();
}

TEST(AppProcessTest, TheMainWindowOpensCentredAndVisible) {
  Program program;
  auto run = program.start();
  ASSERT_TRUE(wait_visible(1)) << run->err();

  const std::string geometry = testing::geometry_of(windows_titled(kTitle, true).front());
  // On the test's 1280 × 1024 screen, without a saved geometry.
  EXPECT_NE(geometry.find("WIDTH=960\nHEIGHT=860\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("X=152\nY=62\n"), std::string::npos) << geometry;
  // A wait of zero is just a look: no value means that the process still runs.
  EXPECT_FALSE(run->wait(0ms).has_value());
}

TEST(AppProcessTest, ASecondLaunchHandsItsArgumentsToTheRunningOneAndEnds) {
  // Owning this name for the whole test stands in for a desktop with a notification area, so
  // closing hides the window.
  desktop::testing::OwnedBusName watcher("org.kde.StatusNotifierWatcher");
  ASSERT_TRUE(watcher.owned());
  Program program;
  auto first = program.start();
  ASSERT_TRUE(wait_visible(1)) << first->err();
  // This list takes in hidden windows too. Comparing it later shows that the same window was kept,
  // not a new one made.
  const std::vector<unsigned long> windows = windows_titled(kTitle, false);

  // With a notification area, closing puts the window away.
  testing::request_close(windows_titled(kTitle, true).front());
  ASSERT_TRUE(wait_visible(0));
  ASSERT_EQ(windows_titled(kTitle, false), windows);

  // An autostart while the program runs changes nothing.
  auto autostart = program.start({"--minimized"});
  EXPECT_EQ(autostart->wait(base::testing::patience()), 0) << autostart->err();
  // That nothing happens cannot be polled for, so a window wrongly brought back gets half a second
  // to show.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(windows_titled(kTitle, true).size(), 0u);

  // Any other launch brings the window back; no second one opens.
  auto second = program.start({"--an-argument"});
  EXPECT_EQ(second->wait(base::testing::patience()), 0) << second->err();
  EXPECT_TRUE(wait_visible(1));
  EXPECT_EQ(windows_titled(kTitle, false), windows);
  EXPECT_FALSE(first->wait(0ms).has_value());
}

TEST(AppProcessTest, WithoutASessionBusTheProgramStillRuns) {
  Program program;
  // An address without a socket makes the connection fail for certain; with the variable merely
  // unset, GLib could still find a bus by other means.
  program.env()["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus";
  auto run = program.start();
  EXPECT_TRUE(wait_visible(1)) << run->err();
  EXPECT_FALSE(run->wait(0ms).has_value());
}

// On a display with a window manager, which alone can minimize a window.
TEST(AppMinimizeTest, ClosingMinimizesTheWindowWithoutANotificationArea) {
  Program program;
  // The fonts every X server has, and none that a locale would want.
  platform::testing::TempDir dir;
  dir.write("twmrc",
            "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
            "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n"
            // Placed at once, and never holding the display.
            "RandomPlacement\nNoGrabServer\n");
  // A copy, so that the locale set for the window manager does not reach the program under test.
  std::map<std::string, std::string> manager_env = program.env();
  manager_env["LC_ALL"] = "C";
  auto manager = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/twm", "-f", dir.at("twmrc")}, manager_env, dir.path());
  // A manager that ended within the half second, for instance because another one holds the
  // display, cannot be used, and the test is skipped rather than failed.
  if (!manager->started() || manager->wait(500ms).has_value()) {
    GTEST_SKIP() << "no window manager (twm) to minimize with";
  }
  auto run = program.start();
  ASSERT_TRUE(wait_visible(1)) << run->err();
  const unsigned long window = windows_titled(kTitle, true).front();
  // The window manager sets this state, so a value here shows that it has taken charge of the
  // window.
  ASSERT_TRUE(testing::wm_state(window).has_value());
  EXPECT_EQ(testing::wm_state(window), NormalState);

  testing::request_close(window);
  ASSERT_TRUE(wait_visible(0));
  // Being off screen is not enough, as a window put away is too; the iconic state tells a
  // minimized one apart.
  EXPECT_EQ(testing::wm_state(window), IconicState);
  EXPECT_FALSE(run->wait(0ms).has_value());
}

}  // namespace
}  // namespace corvessa::app
