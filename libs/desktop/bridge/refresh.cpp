#include "desktop/bridge/refresh.h"

#include "desktop/tray/icon.h"

namespace corvessa::desktop::bridge {

void refresh_tray(App& app) {
  if (app.state.tray_refresh_posted.exchange(true)) return;
  app.ui->post([&app] {
    // Cleared first: a request from now on needs a refresh of its own.
    app.state.tray_refresh_posted = false;
    tray::refresh(app);
  });
}

void changed(App& app) { refresh_tray(app); }

}  // namespace corvessa::desktop::bridge
