#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/shell.h"
#include "app/testing/gtk_loop.h"
#include "desktop/ports/windows.h"
#include "desktop/testing/fake_paths.h"
#include "desktop/testing/fake_tray.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::app::testing {

// The shell over a temporary folder, with or without a notification area.
struct TestShell {
  explicit TestShell(bool tray = true)
      : tray(std::make_shared<desktop::testing::FakeTray>(tray)),
        shell(test_application(), paths, this->tray) {}

  // Opens the main window as the program does, and waits for its page and
  // for the window, which opens on the page's first screen.
  WebKitWebView* open_main() {
    GtkWindow* window = shell.open_window(desktop::kMainWindow, main_window_spec());
    shell.app()->windows->show(desktop::kMainWindow);
    WebKitWebView* view = shell.view(desktop::kMainWindow);
    if (!LoadWatch(view).wait()) ADD_FAILURE() << "the main window's page did not load";
    if (!run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; })) {
      ADD_FAILURE() << "the main window did not open";
    }
    return view;
  }

  // First, so destroyed last: the X server hears of the windows' end at once,
  // not at the loop's next turn, which a caller that goes on to watch the
  // screen may never give.
  struct SyncDisplay {
    ~SyncDisplay() {
      if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    }
  } sync_display;
  platform::testing::TempDir dir;
  std::shared_ptr<desktop::testing::FakePaths> paths =
      std::make_shared<desktop::testing::FakePaths>(dir.path());
  std::shared_ptr<desktop::testing::FakeTray> tray;
  Shell shell;
};

}  // namespace corvessa::app::testing
