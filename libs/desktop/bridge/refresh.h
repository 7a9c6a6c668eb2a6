#pragma once

#include "desktop/app.h"

namespace corvessa::desktop::bridge {

// Asks the event loop to refresh the tray, which also tells the pages
// "service-changed". Requests made before the refresh runs join it, so a
// burst of events costs one refresh. Safe from any thread; never waits.
void refresh_tray(App& app);

// The slot changed: the pages reload what they show, and so does the tray.
void changed(App& app);

}  // namespace corvessa::desktop::bridge
