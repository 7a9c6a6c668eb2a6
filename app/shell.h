#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>
#include <vector>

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

 private:
  GtkApplication* const application_;
  const std::shared_ptr<GtkWindows> windows_;
  const std::shared_ptr<GtkWebViews> views_;
  const std::shared_ptr<desktop::App> app_;
  desktop::Dispatcher dispatcher_;
  WebKitWebContext* context_ = nullptr;
  std::vector<GtkWindow*> opened_;
};

}  // namespace corvessa::app
