#include "app/shell.h"

#include <string>
#include <utility>

#include "app/app_scheme.h"
#include "app/bridge.h"
#include "app/gtk_dialogs.h"
#include "app/gtk_ui_thread.h"
#include "app/navigation_policy.h"
#include "app/test_hooks.h"
#include "app/web_context.h"
#include "desktop/linux/xdg_opener.h"
#include "desktop/notify/dbus_notifier.h"
#include "desktop/start/app_config.h"
#include "desktop/start/setup.h"
#include "protocol/clock.h"
#include "service/signin/system_keychain.h"

namespace corvessa::app {
namespace {

using desktop::start::WindowEvent;

// What a window's signals need to report its events.
struct WindowLink {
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
                     return TRUE;
                   }),
                   link);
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
  return {
      .title = config::kMainTitle,
      .width = config::kMainWidth,
      .height = config::kMainHeight,
      .min_width = config::kMainMinWidth,
      .min_height = config::kMainMinHeight,
  };
}

Shell::Shell(GtkApplication* application, std::shared_ptr<desktop::Paths> paths,
             std::shared_ptr<desktop::Tray> tray)
    : application_(application),
      windows_(std::make_shared<GtkWindows>()),
      views_(std::make_shared<GtkWebViews>()),
      app_([&] {
        auto ui = std::make_shared<GtkUiThread>(G_APPLICATION(application));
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
            .dialogs = std::make_shared<GtkDialogs>(ui),
            .events = std::make_shared<desktop::EventEmitter>(ui, views_),
        });
      }()),
      dispatcher_(app_) {}

Shell::~Shell() {
  for (GtkWindow* window : opened_) gtk_widget_destroy(GTK_WIDGET(window));
  if (context_ != nullptr) g_object_unref(context_);
}

GtkWindow* Shell::open_window(std::string_view label, const WindowSpec& spec) {
  if (context_ == nullptr) {
    context_ = new_web_context(app_->paths->data_dir());
    test_hooks::allow_automation(context_, [this] { return view(desktop::kMainWindow); });
  }

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_application(window, application_);
  gtk_window_set_title(window, std::string(spec.title).c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  GdkGeometry minimum{.min_width = spec.min_width, .min_height = spec.min_height};
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, spec.resizable);
  if (spec.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  GtkWidget* view =
      new_bridged_view(context_, std::string(label), app_->ui,
                       [this](desktop::Invoke& invoke) { return dispatcher_.dispatch(invoke); });
  keep_on_app_pages(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(kStartPage).c_str());

  link_events(window, *app_, label);
  windows_->add(label, window);
  views_->add(WEBKIT_WEB_VIEW(view));
  opened_.push_back(window);
  return window;
}

WebKitWebView* Shell::view(std::string_view label) const {
  GtkWindow* window = windows_->find(label);
  if (window == nullptr) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

}  // namespace corvessa::app
