#include "desktop/window/main_window.h"

#include <chrono>
#include <string>

#include "desktop/bridge/start.h"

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

void quit(App& app) {
  // Transfers in flight end where the next start resumes them, if the
  // service manages within the wait.
  (void)bridge::stop(app).wait_for(std::chrono::seconds(5));
  app.ui->exit_loop();
}

}  // namespace corvessa::desktop::main_window
