/*
 * Drives the tray from outside, as a notification area would: the tests call the item and its menu
 * over D-Bus, then look at the windows of the same process. The fixture ties a GtkTray and a Shell
 * together and lets the desktop layer create the icon and the panel. Replies come back as
 * GVariants that the tests own and unref. Effects that arrive through the event loop are awaited
 * with `run_until`; a fixed time passes where nothing is expected to happen.
 */
#include "app/tray/gtk_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/testing/gtk_loop.h"
#include "app/testing/status_notifier_watcher.h"
#include "app/tray/panel_window.h"
#include "desktop/linux/session_bus.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/fake_paths.h"
#include "desktop/tray/icon.h"
#include "desktop/tray/panel.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::app::tray {
namespace {

using testing::BusClient;
using testing::run_until;
using testing::TestWatcher;

// A dbusmenu layout's items below the root, by their properties.
std::vector<std::map<std::string, std::string>> menu_items(GVariant* layout_reply) {
  // The reply is a revision and the root node, a tuple of id, properties and children. The `@`
  // hands out a reference to the node, dropped at the end.
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  std::vector<std::map<std::string, std::string>> items;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // The children are an array of variants, so each node sits in a box. Box and node are separate
    // references, and both are dropped.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    g_variant_get_child(child, 1, "@a{sv}", &props);
    std::map<std::string, std::string> item{{"id", std::to_string(id)}};
    GVariantIter iter;
    g_variant_iter_init(&iter, props);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The key is borrowed from `props`, so `props` has to outlive the loop; the value is a new
    // reference in each turn.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        // Strings are taken bare and other types printed without a type, so a boolean false
        // becomes "false", the text the menu test compares with.
        item[key] = g_variant_get_string(value, nullptr);
      } else {
        gchar* printed = g_variant_print(value, FALSE);
        item[key] = printed;
        g_free(printed);
      }
      g_variant_unref(value);
    }
    items.push_back(std::move(item));
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return items;
}

// The tray of the program on a private session bus and a display of its own,
// with the desktop layer's tray and panel created as the setup creates them.
class AppTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves here at once and the test body does not run, so the null `tray_` and `shell_`
    // are not touched.
    if (!watcher_.owned()) GTEST_SKIP() << "no session bus";
    (void)desktop::settings::update(*paths_,
                                    [](desktop::settings::Settings& s) { s.language = "en"; });
    // The opener goes through `shell_`, which is set only after the tray exists, because the shell
    // takes the tray. It must not run before then.
    tray_ = std::make_shared<GtkTray>([this](std::string_view title) {
      panel_ = shell_->open_window(desktop::kPanelWindow, panel_spec(title));
      return panel_;
    });
    shell_ = std::make_unique<Shell>(testing::test_application(), paths_, tray_);
    ASSERT_TRUE(desktop::tray::create(shell_->app()));
    ASSERT_TRUE(desktop::tray::create_panel(*shell_->app()));
  }

  // Holds only after the tray's `create`, which `SetUp` has asserted.
  std::string item() const { return *tray_->bus_name(); }
  // The panel's window; its page is made when it first shows.
  GtkWindow* panel() const { return panel_; }
  // The caller unrefs the reply, after checking it for null.
  GVariant* item_call(const char* method, GVariant* parameters) {
    return client_.call(item(), StatusNotifierItem::kObjectPath, "org.kde.StatusNotifierItem",
                        method, parameters);
  }
  // `Get` answers with the value boxed in a tuple. Unpacking takes a reference of its own, so the
  // reply can go first; the caller unrefs the value, or gets null when there was no reply.
  GVariant* property(const char* name) {
    GVariant* reply =
        client_.call(item(), StatusNotifierItem::kObjectPath, "org.freedesktop.DBus.Properties",
                     "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  // The menu's server exports itself once the loop has turned.
  GVariant* layout() {
    // Asks again until an answer comes: from the root (0), to any depth (-1), with no filter on
    // properties. Null is left if the wait runs out.
    GVariant* reply = nullptr;
    run_until([&] {
      reply = client_.call(item(), GtkTray::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
      return reply != nullptr;
    });
    return reply;
  }

  // Members are destroyed from the bottom up: the shell goes first, then the fixture's hold on the
  // tray and the paths, then the directory, and the bus helpers last.
  TestWatcher watcher_;
  BusClient client_;
  platform::testing::TempDir dir_;
  // Built from `dir_`, which must therefore be declared above it.
  std::shared_ptr<desktop::testing::FakePaths> paths_ =
      std::make_shared<desktop::testing::FakePaths>(dir_.path());
  std::shared_ptr<GtkTray> tray_;
  std::unique_ptr<Shell> shell_;
  // Set by the opener; the fixture does not free it.
  GtkWindow* panel_ = nullptr;
};

TEST_F(AppTrayTest, TheItemRegistersWithTheWatcher) {
  // The item calls the watcher from the event loop, so the registration is not there as soon as
  // `SetUp` returns.
  EXPECT_TRUE(run_until([&] { return !watcher_.registered().empty(); }));
  EXPECT_EQ(watcher_.registered(), std::vector<std::string>{item()});
  EXPECT_TRUE(item().starts_with("org.kde.StatusNotifierItem-"));
}

TEST_F(AppTrayTest, ItsPropertiesReadBack) {
  // A missing property turns into "(none)", so it fails as a readable comparison instead of
  // crashing.
  auto text = [&](const char* name) {
    GVariant* value = property(name);
    std::string out = value != nullptr ? g_variant_get_string(value, nullptr) : "(none)";
    if (value != nullptr) g_variant_unref(value);
    return out;
  };
  EXPECT_EQ(text("Id"), "principale");
  EXPECT_EQ(text("Title"), "Corvessa");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("Menu"), GtkTray::kMenuPath);

  GVariant* is_menu = property("ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);

  GVariant* tooltip = property("ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const gchar* title = nullptr;
  // The title is the third field, after the icon name and the icon pictures. It is borrowed from
  // `tooltip` and must be compared before the unref.
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Corvessa: Not signed in");
  g_variant_unref(tooltip);

  GVariant* pixmaps = property("IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  // Pictures come in the order of `kIconSizes`, which lets the loop pair them by index.
  ASSERT_EQ(g_variant_n_children(pixmaps), kIconSizes.size());
  for (gsize i = 0; i < kIconSizes.size(); ++i) {
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, kIconSizes[i]);
    EXPECT_EQ(height, kIconSizes[i]);
    // Four bytes a pixel: 1024 for 16 x 16, 4096 for 32 x 32.
    EXPECT_EQ(g_variant_n_children(bytes), static_cast<gsize>(width * height * 4));
    g_variant_unref(bytes);
  }
  g_variant_unref(pixmaps);
}

TEST_F(AppTrayTest, TheMenuIsReadableAndItsItemsAct) {
  GVariant* reply = layout();
  ASSERT_NE(reply, nullptr);
  const auto items = menu_items(reply);
  g_variant_unref(reply);
  // Guards the fixed indices below, up to 10. The labels are English because the fixture stores
  // that language before it makes the shell.
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[0].at("label"), "Not signed in");
  EXPECT_EQ(items[0].at("enabled"), "false");
  EXPECT_EQ(items[1].at("type"), "separator");
  EXPECT_EQ(items[2].at("label"), "Open Corvessa");
  // An enabled item leaves the property out, as true is the protocol's default; only false has to
  // be said.
  EXPECT_FALSE(items[2].contains("enabled"));
  EXPECT_EQ(items[10].at("label"), "Quit");

  // Choosing "Open Corvessa" brings the main window.
  GtkWindow* main = shell_->open_window(desktop::kMainWindow, main_window_spec());
  GVariant* done = client_.call(
      item(), GtkTray::kMenuPath, "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", std::stoi(items[2].at("id")), "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(done, nullptr);
  g_variant_unref(done);
  // The reply does not tell that the action has run, so the window is awaited.
  EXPECT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(main)); }));
}

TEST_F(AppTrayTest, ThePanelIsAFixedFramelessWindowAboveTheOthers) {
  GtkWindow* window = panel();
  EXPECT_STREQ(gtk_window_get_title(window), "Corvessa – status");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(window));
  EXPECT_FALSE(gtk_window_get_focus_on_map(window));
  EXPECT_EQ(gtk_window_get_type_hint(window), GDK_WINDOW_TYPE_HINT_UTILITY);
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window, &width, &height);
  EXPECT_EQ(width, 340);
  EXPECT_EQ(height, 440);
}

TEST_F(AppTrayTest, ActivateShowsThePanelBesideThePointAndAgainHidesIt) {
  GtkWidget* window = GTK_WIDGET(panel());
  // The panel's spec asks for the page only when shown, so there is no view yet.
  EXPECT_EQ(shell_->view(desktop::kPanelWindow), nullptr);
  // Near the bottom right corner of the 1280 x 1024 screen.
  GVariant* done = item_call("Activate", g_variant_new("(ii)", 1250, 1000));
  ASSERT_NE(done, nullptr);
  g_variant_unref(done);
  // Waits for mapped, not just visible, because the position is read from the window on screen.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
  // Its page, made as it showed, loads.
  WebKitWebView* view = shell_->view(desktop::kPanelWindow);
  ASSERT_NE(view, nullptr);
  // The URI is checked too, since a view that has not begun to load also says it is not loading.
  EXPECT_TRUE(run_until([&] {
    return webkit_web_view_get_uri(view) != nullptr && !webkit_web_view_is_loading(view) &&
           webkit_web_view_get_estimated_load_progress(view) >= 1.0;
  }));

  // Centred on the point, kept 8 pixels inside, above it.
  int x = 0;
  int y = 0;
  // Centring would give x = 1250 - 170 = 1080 and a right edge at 1420, past the screen's 1280, so
  // x is held at 1280 - 340 - 8 = 932. Above the point, y is 1000 - 440 - 8 = 552.
  EXPECT_TRUE(run_until([&] {
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    return x == 1280 - 340 - 8 && y == 1000 - 440 - 8;
  }));
  // Checked again singly, so that a failure prints the position reached.
  EXPECT_EQ(x, 932);
  EXPECT_EQ(y, 552);

  // Kept for a look: the whole screen with the panel on it.
  testing::run_for(std::chrono::milliseconds(500));
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
  ASSERT_NE(screen, nullptr);
  const std::string saved =
      (std::filesystem::path(std::getenv("CORVESSA_TEST_TMP")) / "tray-panel.png").string();
  EXPECT_TRUE(gdk_pixbuf_save(screen, saved.c_str(), "png", nullptr, nullptr));
  g_object_unref(screen);

  // No focus change came in between, so this activation finds the panel open and closes it.
  done = item_call("Activate", g_variant_new("(ii)", 1250, 1000));
  ASSERT_NE(done, nullptr);
  g_variant_unref(done);
  EXPECT_TRUE(run_until([&] { return !gtk_widget_get_visible(window); }));
}

TEST_F(AppTrayTest, AClickThatTookTheFocusFromThePanelLeavesItClosed) {
  GtkWidget* window = GTK_WIDGET(panel());
  desktop::tray::toggle_panel(*shell_->app(), {1250, 1000, 0, 0});
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));

  // The desktop takes the focus away, as a click on the icon does first.
  GdkEvent* blur = gdk_event_new(GDK_FOCUS_CHANGE);
  // Freeing the event also unrefs its window, so the event needs a reference of its own.
  blur->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  blur->focus_change.in = FALSE;
  // Delivered within this call, so the panel has to be hidden by the next check, without a wait.
  gtk_widget_event(window, blur);
  gdk_event_free(blur);
  EXPECT_FALSE(gtk_widget_get_visible(window));

  // The panel is already hidden here, yet this activation belongs to the click that closed it and
  // must not open it again.
  GVariant* done = item_call("Activate", g_variant_new("(ii)", 1250, 1000));
  ASSERT_NE(done, nullptr);
  g_variant_unref(done);
  // There is no condition to wait for, so a wrongly opened panel gets time to appear.
  testing::run_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(gtk_widget_get_visible(window));
}

}  // namespace
}  // namespace corvessa::app::tray
