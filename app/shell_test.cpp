#include "app/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "app/symbol.h"
#include "app/testing/gtk_loop.h"
#include "app/testing/test_shell.h"
#include "base/testing/patience.h"

namespace corvessa::app {
namespace {

using testing::run_until;

// The web processes now running below this one.
std::set<pid_t> web_processes() {
  std::set<pid_t> below{::getpid()};
  std::set<pid_t> web;
  // A child may come before its parent in /proc's order: look again until
  // no new one is found.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t end = line.rfind(')');
      if (end == std::string::npos || below.contains(pid)) continue;
      char state = 0;
      pid_t parent = 0;
      std::istringstream(line.substr(end + 1)) >> state >> parent;
      if (!below.contains(parent)) continue;
      below.insert(pid);
      grew = true;
      if (line.find("(WebKitWebProces") != std::string::npos) web.insert(pid);
    }
  }
  return web;
}

// What the view shows, as WebKit draws it for the window; null on failure.
cairo_surface_t* picture_of(WebKitWebView* view) {
  struct Outcome {
    bool done = false;
    cairo_surface_t* picture = nullptr;
  } outcome;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& out = *static_cast<Outcome*>(data);
        out.picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        out.done = true;
      },
      &outcome);
  // The callback points at `outcome`: it must come before this returns.
  while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  return outcome.picture;
}

// Whether the picture holds the sign-in page's button orange (#c94800), give
// or take the smoothing of its edges.
bool shows_primary_button(cairo_surface_t* picture) {
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* pixels = cairo_image_surface_get_data(picture);
  int orange = 0;
  for (int y = 0; y < cairo_image_surface_get_height(picture); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(picture); ++x) {
      // Native-endian ARGB: blue, green, red, alpha in memory.
      const unsigned char* p = pixels + y * stride + x * 4;
      if (std::abs(p[2] - 0xc9) < 8 && std::abs(p[1] - 0x48) < 8 && p[0] < 8) ++orange;
    }
  }
  return orange > 100;
}

TEST(AppWindowTest, TheMainWindowOpensAsConfiguredAndShowsThePage) {
  testing::TestShell shell;
  shell.open_main();
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(shell.shell.view("main"))));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));

  EXPECT_STREQ(gtk_window_get_title(window), "Corvessa");
  EXPECT_TRUE(gtk_window_get_resizable(window));
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 940);
  EXPECT_EQ(height, 640);
  EXPECT_EQ(gtk_window_get_application(window), testing::test_application());

  // The page is drawn; the picture is kept for a look.
  cairo_surface_t* picture = nullptr;
  EXPECT_TRUE(run_until([&] {
    if (picture != nullptr) cairo_surface_destroy(picture);
    picture = picture_of(shell.shell.view("main"));
    return picture != nullptr && shows_primary_button(picture);
  }));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(picture), 940);
  EXPECT_EQ(cairo_image_surface_get_height(picture), 640);
  const std::filesystem::path saved =
      std::filesystem::path(std::getenv("CORVESSA_TEST_TMP")) / "main-window.png";
  std::filesystem::create_directories(saved.parent_path());
  EXPECT_EQ(cairo_surface_write_to_png(picture, saved.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(picture);

  // No smaller than its minimum.
  gtk_window_resize(window, 300, 200);
  ASSERT_TRUE(run_until([&] {
    gtk_window_get_size(window, &width, &height);
    return width != 940;
  }));
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 440);
}

TEST(AppWindowTest, TheWindowsIconIsTheProductSymbol) {
  testing::TestShell shell;
  shell.open_main();
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(shell.shell.view("main"))));
  GdkPixbuf* icon = gtk_window_get_icon(window);
  ASSERT_NE(icon, nullptr);
  const int size = gdk_pixbuf_get_width(icon);
  auto symbol = render_svg(symbol_svg(), size);
  ASSERT_TRUE(symbol) << symbol.error();
  const auto bytes = [](GdkPixbuf* pixbuf) {
    GBytes* pixels = gdk_pixbuf_read_pixel_bytes(pixbuf);
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(pixels, &length));
    std::string copy(data, length);
    g_bytes_unref(pixels);
    return copy;
  };
  EXPECT_EQ(bytes(icon), bytes(*symbol));
  g_object_unref(*symbol);
}

TEST(AppWindowTest, ClosingHidesTheWindowInsteadWithANotificationArea) {
  testing::TestShell shell(/*tray=*/true);
  shell.open_main();
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(shell.shell.view("main"))));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));

  gtk_window_close(window);
  EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }));

  // Still there, page and all, to be shown again.
  ASSERT_TRUE(shell.shell.app()->windows->exists("main"));
  shell.shell.app()->windows->show("main");
  EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  EXPECT_EQ(testing::call_js(shell.shell.view("main"), "return window.__CORVESSA__.label;"),
            R"("main")");
}

TEST(AppWindowTest, AnyLabelGetsAWindowWithItsOwnBridge) {
  testing::TestShell shell;
  GtkWindow* panel =
      shell.shell.open_window("pannello", {.title = "", .width = 340, .height = 440});
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(panel)));
  ASSERT_TRUE(testing::LoadWatch(shell.shell.view("pannello")).wait());
  EXPECT_EQ(testing::call_js(shell.shell.view("pannello"), "return window.__CORVESSA__.label;"),
            R"("pannello")");
  EXPECT_TRUE(shell.shell.app()->windows->exists("pannello"));
  EXPECT_FALSE(shell.shell.app()->windows->exists("main"));
}

TEST(AppWindowTest, AWindowMayMakeItsPageWhenItFirstShows) {
  testing::TestShell shell;
  GtkWindow* panel = shell.shell.open_window(
      "pannello", {.title = "", .width = 340, .height = 440, .page_when_shown = true});
  EXPECT_EQ(shell.shell.view("pannello"), nullptr);
  EXPECT_TRUE(shell.shell.app()->windows->exists("pannello"));

  gtk_widget_show(GTK_WIDGET(panel));
  WebKitWebView* view = shell.shell.view("pannello");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(testing::LoadWatch(view).wait());
  EXPECT_EQ(testing::call_js(view, "return window.__CORVESSA__.label;"), R"("pannello")");

  // Shown again, it keeps the page it has.
  gtk_widget_hide(GTK_WIDGET(panel));
  gtk_widget_show(GTK_WIDGET(panel));
  EXPECT_EQ(shell.shell.view("pannello"), view);
}

// The main window of a start into the tray: no page, and so no web process,
// until it is first asked to show; then it opens on that page's first screen.
TEST(AppWindowTest, AWindowWhosePageWaitsForItsShowingOpensOnItsFirstScreen) {
  testing::TestShell shell;
  const std::set<pid_t> before = web_processes();
  WindowSpec spec = main_window_spec();
  spec.page_when_shown = true;
  // Beyond the test's patience: only the page's first screen maps it.
  spec.first_screen_wait = 2 * base::testing::patience();
  GtkWindow* window = shell.shell.open_window(desktop::kMainWindow, spec);
  shell.shell.app()->windows->hide(desktop::kMainWindow);
  EXPECT_EQ(shell.shell.view(desktop::kMainWindow), nullptr);
  std::set<pid_t> started;
  std::ranges::set_difference(web_processes(), before, std::inserter(started, started.end()));
  EXPECT_TRUE(started.empty()) << "web processes started for a page not made: " << started.size();

  shell.shell.app()->windows->show(desktop::kMainWindow);
  WebKitWebView* view = shell.shell.view(desktop::kMainWindow);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }));
  EXPECT_EQ(testing::call_js(view, "return document.getElementById('root').childElementCount > 0"),
            "true");

  // Hidden, it sleeps as any page; shown again, it keeps the page it has.
  auto visibility = [&] { return testing::call_js(view, "return document.visibilityState;"); };
  EXPECT_EQ(visibility(), R"("visible")");
  shell.shell.app()->windows->hide(desktop::kMainWindow);
  EXPECT_TRUE(run_until([&] { return visibility() == R"("hidden")"; }));
  EXPECT_FALSE(gtk_widget_is_visible(GTK_WIDGET(view)));
  shell.shell.app()->windows->show(desktop::kMainWindow);
  EXPECT_EQ(shell.shell.view(desktop::kMainWindow), view);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
}

// The pages sleep while hidden by what the document says of itself.
TEST(AppWindowTest, APageKnowsWhetherItsWindowIsShown) {
  testing::TestShell shell;
  GtkWindow* window = shell.shell.open_window(desktop::kMainWindow, main_window_spec());
  WebKitWebView* view = shell.shell.view(desktop::kMainWindow);
  ASSERT_TRUE(testing::LoadWatch(view).wait());
  auto visibility = [&] { return testing::call_js(view, "return document.visibilityState;"); };
  EXPECT_EQ(visibility(), R"("hidden")");

  shell.shell.app()->windows->show(desktop::kMainWindow);
  EXPECT_TRUE(run_until([&] { return visibility() == R"("visible")"; }));
  gtk_widget_hide(GTK_WIDGET(window));
  EXPECT_TRUE(run_until([&] { return visibility() == R"("hidden")"; }));
}

TEST(AppWindowTest, ASecondWindowsPageRunsInTheWebProcessOfTheFirst) {
  testing::TestShell shell;
  shell.open_main();
  const std::set<pid_t> before = web_processes();
  ASSERT_FALSE(before.empty());
  GtkWindow* panel = shell.shell.open_window(
      "pannello", {.title = "", .width = 340, .height = 440, .page_when_shown = true});
  gtk_widget_show(GTK_WIDGET(panel));
  WebKitWebView* view = shell.shell.view("pannello");
  ASSERT_TRUE(testing::LoadWatch(view).wait());

  // Each page keeps a bridge of its own.
  EXPECT_EQ(testing::call_js(view, "return window.__CORVESSA__.label;"), R"("pannello")");
  EXPECT_EQ(testing::call_js(shell.shell.view("main"), "return window.__CORVESSA__.label;"),
            R"("main")");
  std::set<pid_t> started;
  std::ranges::set_difference(web_processes(), before, std::inserter(started, started.end()));
  EXPECT_TRUE(started.empty()) << "web processes started for the second page: " << started.size();
}

// Drawn by the CPU: a GL context would cost each drawn page's process tens
// of MB, and its first show the compiling of shaders.
TEST(AppWindowTest, EveryPageIsDrawnWithoutTheGpu) {
  testing::TestShell shell;
  shell.open_main();
  GtkWindow* panel = shell.shell.open_window(
      "pannello", {.title = "", .width = 340, .height = 440, .page_when_shown = true});
  gtk_widget_show(GTK_WIDGET(panel));
  for (const char* label : {"main", "pannello"}) {
    WebKitWebView* view = shell.shell.view(label);
    ASSERT_NE(view, nullptr) << label;
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)),
              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
        << label;
  }
}

}  // namespace
}  // namespace corvessa::app
