#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "app/gtk_dialogs.h"
#include "app/gtk_ui_thread.h"
#include "app/gtk_web_views.h"
#include "app/gtk_windows.h"
#include "desktop/app.h"
#include "desktop/dispatch/dispatcher.h"

namespace corvessa::app {

// How a window opens, in logical pixels.
struct WindowSpec {
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool centred = true;
  // The page is made when the window first shows, not before: a window that
  // may never open costs no web process. With a first-screen wait, showing it
  // through the shell's windows holds it until that page's first screen.
  bool page_when_shown = false;
  // Kept off screen until its page shows its first screen, or this long:
  // the window opens on the page, not on an empty view. Zero: no wait.
  std::chrono::milliseconds first_screen_wait{0};
};

// The main window as the configuration declares it.
WindowSpec main_window_spec();

// The application handle with the shell's facilities in their GTK forms, the
// dispatcher of the pages' commands, and the windows with their pages, which
// share one web context. Built in the application's "startup"; used on the
// event-loop thread.
class Shell {
 public:
  Shell(GtkApplication* application, std::shared_ptr<desktop::Paths> paths,
        std::shared_ptr<desktop::Tray> tray);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const std::shared_ptr<desktop::App>& app() const { return app_; }

  // Opens, hidden, the window `label` with the application's page. Its
  // events reach `start::on_window_event`, its page the dispatcher.
  GtkWindow* open_window(std::string_view label, const WindowSpec& spec);

  // The page shown in the window `label`, or null.
  WebKitWebView* view(std::string_view label) const;

  // At quit: the file dialogs still open close as cancelled.
  void close_dialogs() { dialogs_->close_all(); }

 private:
  void add_page(GtkWindow* window, std::string_view label);
  // A page made already, or null.
  WebKitWebView* any_view() const;
  // The theme's background behind the window's page, until it paints.
  void paint_background(GtkWindow* window) const;

  GtkApplication* const application_;
  const std::shared_ptr<GtkWindows> windows_;
  const std::shared_ptr<GtkWebViews> views_;
  const std::shared_ptr<GtkUiThread> ui_;
  const std::shared_ptr<GtkDialogs> dialogs_;
  const std::shared_ptr<desktop::App> app_;
  desktop::Dispatcher dispatcher_;
  WebKitWebContext* context_ = nullptr;
  std::vector<GtkWindow*> opened_;
  gulong theme_followed_ = 0;
};

}  // namespace corvessa::app
