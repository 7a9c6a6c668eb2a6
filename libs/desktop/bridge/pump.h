#pragma once

#include <memory>

#include "desktop/app.h"
#include "desktop/settings/settings.h"
#include "service/events.h"
#include "service/fleet/sink.h"

// The service's events on the desktop: the activity list, the attention map,
// the web to-do list and the overall state, then notifications and the pages.
namespace corvessa::desktop::bridge {

// The callback a service of `account` is started with: `pump` for every
// event, on the service's thread "motore", for as long as the application
// lives; a wipe request comes through only while the settings name no other
// account.
service::fleet::DesktopCallback event_callback(const std::shared_ptr<App>& app,
                                               settings::Account account);

// One event. Takes one lock of the state at a time and none while it asks
// the event loop for anything; never waits on the event loop.
void pump(const std::shared_ptr<App>& app, service::ServiceEvent event);

// Empties the activity list, the attention map and the web to-do list.
void clear_activity(App& app);

// Drops the attention entries whose file or folder is gone from the local
// folder; true when there was one. Names the server refused are kept.
bool prune_attention(App& app);

}  // namespace corvessa::desktop::bridge
