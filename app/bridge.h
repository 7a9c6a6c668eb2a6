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

// Called on the event loop when a page first shows something in its "root".
using FirstScreenFn = std::function<void()>;

// A web view of `context` whose page gets `window.__CORVESSA__`: its window
// label, `invoke(cmd, args)` answered through `dispatch`, and `listen(name,
// callback)` for the events of `window.__corvessaEmit`; `first_screen` hears
// of each page's first screen. Only the main frame of a page of the
// application's origin gets the bridge and an answer; other pages and frames
// are never answered. With `process_of`, the view's page runs in that view's
// web process. The caller owns the floating reference.
GtkWidget* new_bridged_view(WebKitWebContext* context, std::string label,
                            std::shared_ptr<desktop::UiThread> ui, DispatchFn dispatch,
                            FirstScreenFn first_screen = nullptr,
                            WebKitWebView* process_of = nullptr);

}  // namespace corvessa::app
