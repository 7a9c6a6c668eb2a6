/*
 * Checks what a user sees before a page has painted: a held window stays off the screen until it
 * is released or its deadline passes, and the background behind the page already has the theme's
 * colour. The first tests drive GtkWindows directly with a bare window; the later ones open the
 * main window through a whole shell. GTK state is shared by the process, so tests that change the
 * desktop's dark preference reset it at their end. Nothing appears or times out unless the event
 * loop turns, which is what run_until is for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/gtk_windows.h"
#include "app/shell.h"
#include "app/testing/gtk_loop.h"
#include "app/testing/screen.h"
#include "app/testing/test_shell.h"
#include "base/testing/patience.h"
#include "desktop/settings/settings.h"

namespace corvessa::app {
namespace {

using namespace std::chrono_literals;
using testing::run_until;
using testing::save_screen;

// Reads the widget's visible flag, which changes as soon as the window is shown. It doesn't say
// that the window is mapped or drawn; the last test watches signals for that.
bool shown(GtkWindow* window) { return gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE; }

// A window of its own, without a page, in the test's application.
class HeldWindow {
 public:
  // application_ is declared before window_ and so is set first: the window can't be created until
  // GTK is initialised.
  HeldWindow() : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
    gtk_window_set_application(window_, application_);
    windows.add("main", window_);
  }
  // The destructor's body runs before the members go, so the window is destroyed while `windows`
  // still exists.
  ~HeldWindow() { gtk_widget_destroy(GTK_WIDGET(window_)); }
  HeldWindow(const HeldWindow&) = delete;
  HeldWindow& operator=(const HeldWindow&) = delete;

  GtkWindow* window() const { return window_; }

  GtkWindows windows;

 private:
  // Registering the application initialises GTK.
  GtkApplication* application_ = testing::test_application();
  GtkWindow* window_;
};

// Requests made during a hold are remembered, not dropped: show and focus leave the window hidden,
// and release carries them out.
TEST(AppFirstScreenTest, AHeldWindowDoesWhatWasAskedMeanwhileOnlyWhenReleased) {
  HeldWindow held;
  held.windows.hold("main", base::testing::patience());
  held.windows.show("main");
  held.windows.focus("main");
  EXPECT_FALSE(shown(held.window()));
  held.windows.release("main");
  EXPECT_TRUE(shown(held.window()));

  // No longer held: shown and hidden at once.
  held.windows.hide("main");
  EXPECT_FALSE(shown(held.window()));
  held.windows.present("main", "launch-token_TIME0");
  EXPECT_TRUE(shown(held.window()));
}

// As the panel closes when the main window opens over it: a window that was
// asked for the focus while held takes it when released, with or without a
// window manager to give it on mapping.
TEST(AppFirstScreenTest, AHeldWindowAskedForTheFocusTakesItWhenReleased) {
  // The second window takes the focus first, and the test waits until it has it. Otherwise "main"
  // could end up focused simply for want of a rival.
  HeldWindow held;
  GtkWindow* other = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  held.windows.add("pannello", other);
  held.windows.show("pannello");
  held.windows.focus("pannello");
  ASSERT_TRUE(run_until([&] { return held.windows.has_focus("pannello") == true; }));

  held.windows.hold("main", base::testing::patience());
  held.windows.show("main");
  held.windows.focus("main");
  held.windows.release("main");
  // Focus arrives through events, so the loop has to run. Both halves are checked: the one gains
  // it and the other loses it.
  EXPECT_TRUE(run_until([&] {
    return held.windows.has_focus("main") == true && held.windows.has_focus("pannello") == false;
  }));
  gtk_widget_destroy(GTK_WIDGET(other));
}

// The last request wins: a hide cancels the present before it, and the release then has nothing to
// show.
TEST(AppFirstScreenTest, AWindowHiddenWhileHeldStaysHidden) {
  HeldWindow held;
  held.windows.hold("main", base::testing::patience());
  held.windows.present("main", "launch-token_TIME0");
  held.windows.hide("main");
  held.windows.release("main");
  EXPECT_FALSE(shown(held.window()));
}

TEST(AppFirstScreenTest, AHeldWindowOpensAtItsDeadline) {
  HeldWindow held;
  // Short, so that the deadline passes within the test. The first check comes before the test runs
  // the loop, the second lets it run.
  held.windows.hold("main", 50ms);
  held.windows.show("main");
  EXPECT_FALSE(shown(held.window()));
  EXPECT_TRUE(run_until([&] { return shown(held.window()); }));
  // Released by then: releasing again changes nothing.
  held.windows.hide("main");
  held.windows.release("main");
  EXPECT_FALSE(shown(held.window()));
}

// An opaque colour comes out as "rgb(23,26,32)", a see-through one as "rgba(...)", so comparing
// the text also checks that the background is opaque. GDK allocates the string, which is copied
// and then freed.
std::string text_of(const GdkRGBA& colour) {
  char* text = gdk_rgba_to_string(&colour);
  std::string copy(text);
  g_free(text);
  return copy;
}

std::string colour_of(WebKitWebView* view) {
  GdkRGBA colour;
  webkit_web_view_get_background_color(view, &colour);
  return text_of(colour);
}

// What the window paints behind its view.
std::string colour_of(GtkWindow* window) {
  // The style context hands out a copy of the colour through the pointer, which is freed below.
  GdkRGBA* colour = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STATE_FLAG_NORMAL,
                        "background-color", &colour, nullptr);
  std::string text = text_of(*colour);
  gdk_rgba_free(colour);
  return text;
}

// Stands in for the desktop's preference and applies to the whole process. The value goes through
// a variable argument list, hence the cast to the type GObject reads there.
void set_desktop_dark(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               static_cast<gboolean>(dark), nullptr);
}

// Written just as gdk_rgba_to_string prints them, without spaces, since they are compared as text.
constexpr char kLight[] = "rgb(245,246,248)";
constexpr char kDark[] = "rgb(23,26,32)";

TEST(AppFirstScreenTest, TheWindowAndItsViewShowTheThemesBackgroundUntilThePagePaints) {
  struct Case {
    std::optional<std::string> theme;
    bool desktop_dark;
    const char* colour;
  };
  // Without a saved theme the desktop decides; a saved one wins over it, so "light" on a dark
  // desktop still gives the light colour.
  const Case cases[] = {
      {std::nullopt, false, kLight}, {std::nullopt, true, kDark}, {"dark", false, kDark},
      {"light", true, kLight},       {"dark", true, kDark},
  };
  for (const Case& c : cases) {
    // A new shell for each case, with the theme saved before the window opens, because it is the
    // colour at opening that is tested.
    testing::TestShell shell;
    ASSERT_TRUE(desktop::settings::update(
        *shell.paths, [&](desktop::settings::Settings& s) { s.theme = c.theme; }));
    set_desktop_dark(c.desktop_dark);
    GtkWindow* window = shell.shell.open_window(desktop::kMainWindow, main_window_spec());
    EXPECT_EQ(colour_of(shell.shell.view(desktop::kMainWindow)), c.colour)
        << c.theme.value_or("system") << (c.desktop_dark ? " on a dark desktop" : "");
    EXPECT_EQ(colour_of(window), c.colour)
        << c.theme.value_or("system") << (c.desktop_dark ? " on a dark desktop" : "");
  }
  gtk_settings_reset_property(gtk_settings_get_default(), "gtk-application-prefer-dark-theme");
}

TEST(AppFirstScreenTest, TheBackgroundFollowsTheDesktopWhenTheThemeDoes) {
  testing::TestShell shell;
  set_desktop_dark(false);
  GtkWindow* window = shell.shell.open_window(desktop::kMainWindow, main_window_spec());
  WebKitWebView* view = shell.shell.view(desktop::kMainWindow);
  // The window is already open here, so the view and the window behind it both have to be
  // repainted; changing one alone would leave the old colour in the other.
  shell.shell.app()->windows->set_theme(desktop::kMainWindow, desktop::Theme::kDark);
  EXPECT_EQ(colour_of(view), kDark);
  EXPECT_EQ(colour_of(window), kDark);
  shell.shell.app()->windows->set_theme(desktop::kMainWindow, desktop::Theme::kLight);
  EXPECT_EQ(colour_of(view), kLight);
  EXPECT_EQ(colour_of(window), kLight);
  gtk_settings_reset_property(gtk_settings_get_default(), "gtk-application-prefer-dark-theme");
}

// Maps only on the page's word: the window's own deadline lies beyond the
// test's patience.
TEST(AppFirstScreenTest, TheMainWindowOpensOnItsPagesFirstScreen) {
  for (const char* theme : {"light", "dark"}) {
    testing::TestShell shell;
    ASSERT_TRUE(desktop::settings::update(
        *shell.paths, [&](desktop::settings::Settings& s) { s.theme = theme; }));
    WindowSpec spec = main_window_spec();
    spec.first_screen_wait = 2 * base::testing::patience();
    GtkWindow* window = shell.shell.open_window(desktop::kMainWindow, spec);
    bool mapped = false;
    bool drawn = false;
    // Returning FALSE lets the other handlers of the event run as well.
    const gulong map_watch =
        g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) {
                           *static_cast<bool*>(flag) = true;
                           return FALSE;
                         }),
                         &mapped);
    // Connected after the default handler, so the flag means that the window's content has been
    // drawn and not just that drawing began.
    const gulong draw_watch =
        g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) {
                                 *static_cast<bool*>(flag) = true;
                                 return FALSE;
                               }),
                               &drawn);
    shell.shell.app()->windows->show(desktop::kMainWindow);
    EXPECT_FALSE(shown(window)) << theme;

    ASSERT_TRUE(run_until([&] { return mapped && drawn; })) << theme;
    // The first frame on screen, as the user first sees it: the theme's
    // colour, never the toolkit's grey or a white page, in its corner.
    save_screen(std::string("first-screen-") + theme + ".png");
    // Reads the single pixel at (1, 1) of the window. Its first three bytes are red, green and
    // blue: 23, 26 and 32 give "rgb(23,26,32)", the dark colour.
    GdkPixbuf* corner =
        gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(window)), 1, 1, 1, 1);
    ASSERT_NE(corner, nullptr);
    const guchar* pixel = gdk_pixbuf_get_pixels(corner);
    const std::string seen = "rgb(" + std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) +
                             "," + std::to_string(pixel[2]) + ")";
    g_object_unref(corner);
    EXPECT_EQ(seen, std::string(theme) == "dark" ? kDark : kLight);
    // The handlers write to locals of this turn of the loop, which go before the shell and its
    // window do, so they are disconnected first.
    g_signal_handler_disconnect(window, map_watch);
    g_signal_handler_disconnect(window, draw_watch);
    // An element under the root shows that the page had really built its screen, and that the
    // window didn't open on an empty one.
    EXPECT_EQ(testing::call_js(shell.shell.view(desktop::kMainWindow),
                               "return document.getElementById('root').childElementCount > 0"),
              "true")
        << theme;
  }
}

}  // namespace
}  // namespace corvessa::app
