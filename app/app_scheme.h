#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace corvessa::app {

// Every page of the application comes from this one origin, so both windows
// share its local storage.
inline constexpr std::string_view kAppOrigin = "app://corvessa";
inline constexpr std::string_view kStartPage = "app://corvessa/";

// Whether `uri` is a page of the application's own origin.
bool is_app_page(std::string_view uri);

// Serves the embedded web bundle under "app://", each file with the pages'
// security policy; a secure scheme, open to fetch from its own pages.
void register_app_scheme(WebKitWebContext* context);

}  // namespace corvessa::app
