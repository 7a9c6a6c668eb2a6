/*
 * Builds the desktop application's handle from its GTK parts and opens windows whose web pages
 * send their commands to one dispatcher. A window starts hidden and gets its page at once or on
 * its first show; it can be held off screen until the page releases it, fails or the wait runs
 * out. Pages share one web context, made with the first of them. Signal handlers carry raw
 * pointers to the shell or the handle, so the destructor's order matters, as does the order of
 * steps in opening a window and adding its page.
 */
#include "app/shell.h"

#include <string>
#include <utility>

#include "app/app_scheme.h"
#include "app/bridge.h"
#include "app/gtk_dialogs.h"
#include "app/gtk_ui_thread.h"
#include "app/navigation_policy.h"
#include "app/page_background.h"
#include "app/symbol.h"
#include "app/test_hooks.h"
#include "app/web_context.h"
#include "desktop/linux/xdg_opener.h"
#include "desktop/notify/dbus_notifier.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/start/setup.h"
#include "protocol/clock.h"
#include "service/signin/system_keychain.h"

namespace corvessa::app {
namespace {

using desktop::start::WindowEvent;

// Large enough for every place a desktop shows a window's icon.
constexpr int kWindowIconSize = 128;
// The page's first screen comes in about a second and a half; a page that
// never shows one still gets its window.
constexpr std::chrono::milliseconds kFirstScreenWait{4000};

// Lets a held window open; it may outlive the windows.
struct Opening {
  std::weak_ptr<GtkWindows> windows;
  std::string label;

  // Can run more than once for a window, since the view and two failure handlers each get a copy;
  // once the windows are gone it does nothing.
  void operator()() const {
    if (auto open = windows.lock()) open->release(label);
  }
};

// What a window's signals need to report its events.
struct WindowLink {
  // Not owned: the handle has to outlive the window, which the shell ensures by destroying its
  // windows before its members go.
  desktop::App* app;
  std::string label;
};

void report(gpointer data, WindowEvent event) {
  const auto& link = *static_cast<const WindowLink*>(data);
  desktop::start::on_window_event(*link.app, link.label, event);
}

void link_events(GtkWindow* window, desktop::App& app, std::string_view label) {
  auto* link = new WindowLink{&app, std::string(label)};
  // Freed after the window's handlers are gone.
  g_object_set_data_full(G_OBJECT(window), "corvessa-window", link,
                         [](gpointer data) { delete static_cast<WindowLink*>(data); });
  // The window never closes: the desktop layer decides what happens instead.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     report(data, WindowEvent::kCloseRequested);
                     // TRUE stops GTK's default handler, which would destroy the window.
                     return TRUE;
                   }),
                   link);
  // This handler and those below only observe: they return FALSE so that GTK's own handling goes
  // on.
  g_signal_connect(window, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     report(data, WindowEvent::kMovedOrResized);
                     return FALSE;
                   }),
                   link);
  // Maximizing, restoring and minimizing move nothing, yet change what the
  // geometry keeps.
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     report(data, WindowEvent::kMovedOrResized);
                     return FALSE;
                   }),
                   link);
  g_signal_connect(window, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     report(data, WindowEvent::kFocusGained);
                     return FALSE;
                   }),
                   link);
  g_signal_connect(window, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     report(data, WindowEvent::kFocusLost);
                     return FALSE;
                   }),
                   link);
}

}  // namespace

WindowSpec main_window_spec() {
  namespace config = desktop::app_config;
  // Fields left out keep their defaults, so the page is made as the window opens, not at its first
  // show.
  return {
      .title = config::kMainTitle,
      .width = config::kMainWidth,
      .height = config::kMainHeight,
      .min_width = config::kMainMinWidth,
      .min_height = config::kMainMinHeight,
      .first_screen_wait = kFirstScreenWait,
  };
}

// Members initialise in the order the class declares them, and later ones use earlier ones: the
// dialogs take `ui_`, the handle takes the windows, views and dialogs, and the dispatcher takes
// `app_`. Moving a declaration can hand over an empty pointer.
Shell::Shell(GtkApplication* application, std::shared_ptr<desktop::Paths> paths,
             std::shared_ptr<desktop::Tray> tray)
    : application_(application),
      windows_(std::make_shared<GtkWindows>()),
      views_(std::make_shared<GtkWebViews>()),
      ui_(std::make_shared<GtkUiThread>(G_APPLICATION(application))),
      dialogs_(std::make_shared<GtkDialogs>(ui_)),
      app_([&] {
        std::shared_ptr<GtkUiThread> ui = ui_;
        // Built in place: the state's locks cannot move.
        return std::shared_ptr<desktop::App>(new desktop::App{
            .ui = ui,
            .windows = windows_,
            .tray = std::move(tray),
            .paths = std::move(paths),
            .clock = std::make_shared<protocol::SystemClock>(),
            .keyring = std::make_shared<service::signin::SystemKeychain>(),
            .notifier = std::make_shared<desktop::notify::DbusNotifier>(),
            .opener = std::make_shared<desktop::linux::XdgOpener>(),
            .dialogs = dialogs_,
            .events = std::make_shared<desktop::EventEmitter>(ui, views_),
        });
      }()),
      dispatcher_(app_) {
  // The desktop's dark preference, which the colour-scheme follower sets.
  theme_followed_ =
      g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                       G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         auto& shell = *static_cast<Shell*>(data);
                         for (GtkWindow* window : shell.opened_) shell.paint_background(window);
                       }),
                       this);
}

Shell::~Shell() {
  // The settings object outlives the shell, so its handler goes first, or a later theme change
  // would reach a dead shell. The windows follow while the members their handlers use still exist,
  // and the context's reference is dropped after the views that use it.
  g_signal_handler_disconnect(gtk_settings_get_default(), theme_followed_);
  for (GtkWindow* window : opened_) gtk_widget_destroy(GTK_WIDGET(window));
  if (context_ != nullptr) g_object_unref(context_);
}

// Three paths lead to the page. By default it is made here, after a hold if there is a wait: the
// main window's 4000 ms gives `hold(label, 4000ms)`, then `add_page`. With `page_when_shown`
// alone, the "show" handler makes it; with a wait as well, the callback before the first show
// makes it, and "show" then finds it there.
GtkWindow* Shell::open_window(std::string_view label, const WindowSpec& spec) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_application(window, application_);
  gtk_window_set_title(window, std::string(spec.title).c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  GdkGeometry minimum{.min_width = spec.min_width, .min_height = spec.min_height};
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, spec.resizable);
  if (spec.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (auto icon = render_svg(symbol_svg(), kWindowIconSize)) {
    gtk_window_set_icon(window, *icon);
    // The window keeps its own reference to the icon, so this one is given up.
    g_object_unref(*icon);
  }

  // Painted even without a page, so that the bare window already has the theme's colour.
  paint_background(window);

  if (spec.page_when_shown && spec.first_screen_wait.count() > 0) {
    // Asked to show, it waits off screen for its page's first screen.
    windows_->before_first_show(
        label, [this, window, label = std::string(label), wait = spec.first_screen_wait] {
          // A window holds a single child; one that is there means the page was made already.
          if (gtk_bin_get_child(GTK_BIN(window)) != nullptr) return;
          // Held before the page is made, because the page's load is what may end the wait.
          windows_->hold(label, wait);
          add_page(window, label);
        });
  }
  if (spec.page_when_shown) {
    struct FirstShow {
      Shell* shell;
      std::string label;
    };
    // GTK emits "show" each time the window is shown again, hence the check for a child. The
    // connection owns its `FirstShow` and frees it when the handler goes.
    g_signal_connect_data(
        window, "show", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
          const auto& first = *static_cast<FirstShow*>(data);
          if (gtk_bin_get_child(GTK_BIN(widget)) == nullptr) {
            first.shell->add_page(GTK_WINDOW(widget), first.label);
          }
        }),
        new FirstShow{this, std::string(label)},
        [](gpointer data, GClosure*) { delete static_cast<FirstShow*>(data); }, G_CONNECT_DEFAULT);
  } else {
    if (spec.first_screen_wait.count() > 0) windows_->hold(label, spec.first_screen_wait);
    add_page(window, label);
  }

  link_events(window, *app_, label);
  windows_->add(label, window);
  // From here on the window is repainted on theme changes, searched by `any_view` and destroyed
  // with the shell.
  opened_.push_back(window);
  return window;
}

// Expects a window without a child. The handlers and the navigation policy are connected before
// the load starts, so that they cover the first page too.
void Shell::add_page(GtkWindow* window, std::string_view label) {
  if (context_ == nullptr) {
    context_ = new_web_context(app_->paths->data_dir());
    // The main view is looked up at each call, as it may not exist yet.
    test_hooks::allow_automation(context_, [this] { return view(desktop::kMainWindow); });
  }
  const Opening opening{windows_, std::string(label)};
  // Every page in one web process: a second window costs its page, not
  // another process.
  GtkWidget* view = new_bridged_view(
      context_, std::string(label), app_->ui,
      [this](desktop::Invoke& invoke) { return dispatcher_.dispatch(invoke); }, opening,
      any_view());
  // A page that failed shows no first screen; its window need not wait.
  g_signal_connect_data(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
        (*static_cast<Opening*>(data))();
        // FALSE leaves WebKit's own handling of the failure in place.
        return FALSE;
      }),
      new Opening(opening), [](gpointer data, GClosure*) { delete static_cast<Opening*>(data); },
      G_CONNECT_DEFAULT);
  g_signal_connect_data(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        (*static_cast<Opening*>(data))();
      }),
      new Opening(opening), [](gpointer data, GClosure*) { delete static_cast<Opening*>(data); },
      G_CONNECT_DEFAULT);
  // The start page passes through this policy as well, so it must count as an application page.
  keep_on_app_pages(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  // The second painting is for the view, which is now the window's child and has a background of
  // its own.
  paint_background(window);
  gtk_widget_show(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(kStartPage).c_str());
  views_->add(WEBKIT_WEB_VIEW(view));
}

// The view shows nothing of its own until its page's first frame comes: the
// window behind it, the toolkit's grey otherwise, shows the colour meanwhile.
void Shell::paint_background(GtkWindow* window) const {
  // `g_object_get` writes a whole `gboolean`, which is an int; a C++ `bool` would be overrun.
  gboolean desktop_dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &desktop_dark,
               nullptr);
  // The settings are read again at each painting, so the theme is the one stored now.
  const GdkRGBA colour =
      page_background(desktop::settings::load(*app_->paths).theme, desktop_dark != FALSE);

  constexpr char kKey[] = "corvessa-background";
  auto* style = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), kKey));
  // One style provider per window, reloaded at each painting; a new one each time would pile up in
  // the style context. The window's data owns the first reference and drops it with the window.
  if (style == nullptr) {
    style = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(window), kKey, style, g_object_unref);
  }
  // The dark theme, for example, gives "rgb(23,26,32)", which the style sheet copies before the
  // string is freed.
  char* text = gdk_rgba_to_string(&colour);
  const std::string css = std::string("window { background-color: ") + text + "; }";
  g_free(text);
  gtk_css_provider_load_from_data(style, css.c_str(), -1, nullptr);

  // A window still waiting for its first show has no child, and only its own background is set.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(child), &colour);
  }
}

// Searches in the order of opening. The first page finds nothing and gets null; later ones get a
// view whose web process they can join.
WebKitWebView* Shell::any_view() const {
  for (GtkWindow* window : opened_) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) return WEBKIT_WEB_VIEW(child);
  }
  return nullptr;
}

// Null stands both for an unknown label and for a window whose page is not made yet.
WebKitWebView* Shell::view(std::string_view label) const {
  GtkWindow* window = windows_->find(label);
  if (window == nullptr) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

}  // namespace corvessa::app
