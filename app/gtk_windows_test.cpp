/*
 * Checks window placement, theme and focus against a real X display, comparing what the toolkit
 * says with what the display server reports. Most tests build the shell inside the test process:
 * they may write a saved geometry first, then open the window, place it and show it. The last one
 * starts the program itself twice with its folders redirected, moves and closes the first window
 * from outside, and looks at where the second opens. Expected numbers assume a single 1280 × 1024
 * monitor at scale 1.
 */
#include "app/gtk_windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/child_process.h"
#include "app/testing/gtk_loop.h"
#include "app/testing/screen.h"
#include "app/testing/test_shell.h"
#include "app/testing/x_display.h"
#include "desktop/testing/owned_bus_name.h"
#include "desktop/window_size/window_size.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::app {
namespace {

using testing::run_until;
using testing::save_screen;

// The main window as the program opens it: placed, then shown.
class AppGeometryTest : public ::testing::Test {
 protected:
  // Placing comes before showing, so that the window first appears with its final geometry.
  // Returns once the page has loaded and the window is mapped, as the display server can be asked
  // about it only then.
  GtkWindow* open_placed() {
    GtkWindow* window = shell.shell.open_window(desktop::kMainWindow, main_window_spec());
    desktop::window_size::place(app());
    gtk_widget_show(GTK_WIDGET(window));
    EXPECT_TRUE(testing::LoadWatch(shell.shell.view(desktop::kMainWindow)).wait());
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    return window;
  }
  desktop::App& app() { return *shell.shell.app(); }
  // To matter, this has to run before `open_placed`, which reads the geometry while placing the
  // window. The folder may not exist yet, and opening the stream would not create it.
  void save_file(std::string_view text) {
    std::filesystem::create_directories(*shell.paths->config_dir());
    std::ofstream(*shell.paths->config_dir() / "finestra.json") << text;
  }
  // A file that does not exist reads as an empty string, so a caller can poll until the expected
  // text is there.
  std::string saved_file() {
    std::ifstream in(*shell.paths->config_dir() / "finestra.json");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Waits until the display server shows the window at that place and size.
  bool shown_at(const std::string& geometry) {
    // Exactly one window may bear the title; with none or several there is no telling which to
    // measure. The list is taken once, and only the geometry is polled.
    const std::vector<unsigned long> found = testing::windows_titled("Corvessa", true);
    if (found.size() != 1) return false;
    // A substring is enough, so a caller may give only the position, as the test of a moved window
    // does.
    return run_until(
        [&] { return testing::geometry_of(found.front()).find(geometry) != std::string::npos; });
  }

  testing::TestShell shell;
};

TEST_F(AppGeometryTest, WithoutASavedGeometryTheWindowIsCentredWithTheDefaultSize) {
  open_placed();
  // 0.75 × 1280 and the largest default height on the 1280 × 1024 display.
  EXPECT_TRUE(shown_at("X=152\nY=62\nWIDTH=960\nHEIGHT=860\n"))
      << testing::geometry_of(testing::windows_titled("Corvessa", true).front());
}

TEST_F(AppGeometryTest, TheSavedGeometryIsRestoredAndMovesAreKept) {
  // The place is in whole physical pixels and the size in logical ones with decimals; at scale 1
  // both match the display server's numbers.
  save_file(R"({"x":100,"y":50,"width":800.0,"height":600.0,"maximized":false})");
  GtkWindow* window = open_placed();
  EXPECT_TRUE(shown_at("X=100\nY=50\nWIDTH=800\nHEIGHT=600\n"))
      << testing::geometry_of(testing::windows_titled("Corvessa", true).front());
  // Time for the page to be drawn.
  testing::run_for(std::chrono::milliseconds(500));
  save_screen("geometry.png");

  // The user moves it: the configure events reach the tracker.
  gtk_window_move(window, 200, 120);
  EXPECT_TRUE(shown_at("X=200\nY=120\n"));
  // The move is reported by an event that arrives on the loop, so the geometry is saved again at
  // each turn until the file has the new place. The size must come through unchanged.
  EXPECT_TRUE(run_until([&] {
    desktop::window_size::save_now(app());
    return saved_file() == R"({"x":200,"y":120,"width":800.0,"height":600.0,"maximized":false})";
  })) << saved_file();
}

TEST_F(AppGeometryTest, TheDarkThemeReachesTheToolkitAndThePage) {
  shell.open_main();
  GtkSettings* settings = gtk_settings_get_default();
  auto prefers_dark = [&] {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark != FALSE;
  };
  // The page learns of the theme after the toolkit does. The property is therefore checked at
  // once, while the media query is polled.
  auto page_dark = [&] {
    return testing::call_js(shell.shell.view(desktop::kMainWindow),
                            "return matchMedia('(prefers-color-scheme: dark)').matches");
  };
  desktop::Windows& windows = *app().windows;
  windows.set_theme(desktop::kMainWindow, desktop::Theme::kDark);
  EXPECT_TRUE(prefers_dark());
  EXPECT_TRUE(run_until([&] { return page_dark() == "true"; })) << page_dark();

  windows.set_theme(desktop::kMainWindow, desktop::Theme::kLight);
  EXPECT_FALSE(prefers_dark());
  EXPECT_TRUE(run_until([&] { return page_dark() == "false"; })) << page_dark();

  // Dark first, so that going back to the default has something to undo: straight from light, the
  // check below would pass even if nothing happened. It counts on the test display not preferring
  // dark.
  windows.set_theme(desktop::kMainWindow, desktop::Theme::kDark);
  windows.set_theme(desktop::kMainWindow, desktop::Theme::kDefault);
  EXPECT_FALSE(prefers_dark());
}

TEST_F(AppGeometryTest, TheWindowAnswersForItsPlaceAndFocus) {
  GtkWindow* window = open_placed();
  desktop::Windows& windows = *app().windows;
  const std::vector<desktop::Monitor> monitors = windows.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0], (desktop::Monitor{.position = {0, 0}, .size = {1280, 1024}}));
  EXPECT_EQ(windows.monitor_of(desktop::kMainWindow), monitors[0]);
  EXPECT_EQ(windows.is_minimized(desktop::kMainWindow), false);
  EXPECT_EQ(windows.is_maximized(desktop::kMainWindow), false);
  // No geometry was saved, so this is the default size.
  EXPECT_EQ(windows.inner_size(desktop::kMainWindow), (desktop::PhysicalSize{960, 860}));
  EXPECT_EQ(windows.scale_factor(desktop::kMainWindow), 1.0);

  windows.present(desktop::kMainWindow, "launch-token_TIME0");
  EXPECT_STREQ(gtk_window_get_title(window), "Corvessa");
  // An unknown label answers with nothing, which a caller can tell from a window that is there but
  // without focus.
  EXPECT_EQ(windows.has_focus("nothing"), std::nullopt);
  EXPECT_EQ(windows.outer_position("nothing"), std::nullopt);
}

// The program itself, its configuration in a temporary folder: where the
// user leaves the window, and closes it, is where the next start opens it.
TEST(AppGeometryProcessTest, TheNextStartOpensWhereTheWindowWasClosed) {
  // A notification area, so that closing hides the window.
  desktop::testing::OwnedBusName watcher("org.kde.StatusNotifierWatcher");
  // The name has to be taken before the program starts, so that it finds a notification area when
  // it looks.
  ASSERT_TRUE(watcher.owned());
  platform::testing::TempDir dir;
  for (const char* folder : {"home", "config", "data", "cache", "output"}) dir.mkdir(folder);
  // The child gets the test's environment with every folder redirected, so neither start reads or
  // writes the user's own configuration. Both share it, which is how the second sees what the
  // first saved.
  std::map<std::string, std::string> env = testing::current_environment();
  env["HOME"] = dir.at("home");
  env["XDG_CONFIG_HOME"] = dir.at("config");
  env["XDG_DATA_HOME"] = dir.at("data");
  env["XDG_CACHE_HOME"] = dir.at("cache");
  // A token inherited from whatever launched the tests was not meant for this program's window.
  env.erase("XDG_ACTIVATION_TOKEN");
  auto visible = [] { return testing::windows_titled("Corvessa", true); };
  auto start = [&] {
    return std::make_unique<testing::ChildProcess>(std::vector<std::string>{CORVESSA_BINARY}, env,
                                                   dir.at("output"));
  };

  auto first = start();
  ASSERT_TRUE(run_until([&] { return visible().size() == 1; })) << first->err();
  // The identifier in decimal, to be passed to the command that moves the window from outside the
  // program, as a window manager would.
  const std::string window = std::to_string(visible().front());
  ASSERT_EQ(std::system(("xdotool windowmove " + window + " 300 200").c_str()), 0);
  // The command may return before the move has taken effect, and closing too early would save the
  // old place.
  ASSERT_TRUE(run_until([&] {
    return testing::geometry_of(visible().front()).find("X=300\nY=200\n") != std::string::npos;
  }));
  testing::request_close(visible().front());
  ASSERT_TRUE(run_until([&] { return visible().empty(); }));
  // Read once, without polling: the geometry has to be on disk by the time the window disappears.
  EXPECT_EQ(dir.read("config/it.corvessa.desktop/finestra.json"),
            R"({"x":300,"y":200,"width":960.0,"height":860.0,"maximized":false})");
  first.reset();

  auto second = start();
  ASSERT_TRUE(run_until([&] { return visible().size() == 1; })) << second->err();
  const std::string geometry = testing::geometry_of(visible().front());
  // The saved place is not restored blindly. With y = 200 a height of 860 would end at 1060, below
  // the 1024 of the display, so the window is expected at 124 and ends at 984. Horizontally 300 +
  // 960 = 1260 fits within 1280, and x is kept.
  EXPECT_NE(geometry.find("X=300\nY=124\nWIDTH=960\nHEIGHT=860\n"), std::string::npos) << geometry;
}

}  // namespace
}  // namespace corvessa::app
