#include "desktop/window/main_window.h"

#include <string>

namespace corvessa::desktop::main_window {

void show(App& app) {
  app.ui->post([&app] {
    Windows& windows = *app.windows;
    if (!windows.exists(kMainWindow)) return;
    windows.unminimize(kMainWindow);
    windows.show(kMainWindow);
    windows.focus(kMainWindow);
  });
}

void navigate(App& app, std::string_view screen) {
  show(app);
  app.events->emit("navigate", std::string(screen));
}

void quit(App& app) { app.ui->exit_loop(); }

}  // namespace corvessa::desktop::main_window
