#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "http/web_handoff.h"

namespace corvessa::desktop::bridge {

// The one-time address that opens the site page `target` already signed in,
// asked with the running service's client on a thread of its own. Waits at
// most `limit`: a late answer is dropped and gives the time-out fallback; no
// running service with a client gives the fallback of no sign-in at once.
std::expected<std::string, http::HandoffFallback> web_handoff(App& app, std::string_view target,
                                                              std::chrono::milliseconds limit);

}  // namespace corvessa::desktop::bridge
