#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/dispatch/dispatcher.h"
#include "desktop/ports/ui_thread.h"

namespace corvessa::app {

// Takes one invoke; false for a command it does not know, leaving the invoke
// to be rejected.
using DispatchFn = std::function<bool(desktop::Invoke&)>;

// A web view of `context` whose page gets `window.__CORVESSA__`: its window
// label, `invoke(cmd, args)` answered through `dispatch`, and `listen(name,
// callback)` for the events of `window.__corvessaEmit`. Only the main frame
// of a page of the application's origin gets the bridge and an answer; other
// pages and frames are never answered. The caller owns the floating reference.
GtkWidget* new_bridged_view(WebKitWebContext* context, std::string label,
                            std::shared_ptr<desktop::UiThread> ui, DispatchFn dispatch);

}  // namespace corvessa::app
