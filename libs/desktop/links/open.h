#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "desktop/ports/opener.h"

namespace corvessa::desktop::links {

inline constexpr std::chrono::seconds kBrowserWait{20};

// Opens an address that passes the link policy with the default application,
// without waiting; false when it was refused (and logged without its query)
// or the application could not be started.
bool open(App& app, std::string_view url);

// Opens an address with the default application and waits at most `limit`
// for the launcher's verdict, on a thread of its own: "xdg-open: " and the
// launcher's error text when it failed in time. A launcher still busy when
// the limit passes counts as success and is left to finish.
std::expected<void, std::string> open_browser(std::shared_ptr<Opener> opener, std::string url,
                                              std::chrono::milliseconds limit = kBrowserWait);

// Scheme, "://", host and path: what the log may show of an address.
std::string loggable(std::string_view url);

}  // namespace corvessa::desktop::links
