#pragma once

#include <webkit2/webkit2.h>

namespace corvessa::app {

// Keeps `view` on the application's own pages: a navigation or a new window
// to any other address is refused.
void keep_on_app_pages(WebKitWebView* view);

}  // namespace corvessa::app
