#include "app/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/testing/gtk_loop.h"
#include "app/testing/test_shell.h"

namespace corvessa::app {
namespace {

using testing::run_until;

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

// Whether the picture holds the heading's orange (#fc5e00), give or take
// the smoothing of the glyphs' edges.
bool shows_heading(cairo_surface_t* picture) {
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* pixels = cairo_image_surface_get_data(picture);
  int orange = 0;
  for (int y = 0; y < cairo_image_surface_get_height(picture); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(picture); ++x) {
      // Native-endian ARGB: blue, green, red, alpha in memory.
      const unsigned char* p = pixels + y * stride + x * 4;
      if (std::abs(p[2] - 0xfc) < 8 && std::abs(p[1] - 0x5e) < 8 && p[0] < 8) ++orange;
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
    return picture != nullptr && shows_heading(picture);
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

}  // namespace
}  // namespace corvessa::app
