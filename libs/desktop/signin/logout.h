#pragma once

#include <chrono>
#include <expected>

#include "desktop/app.h"
#include "service/service_error.h"

namespace corvessa::desktop::signin {

// How long a sign-out without a running service waits for starts and stops
// still at work: the engine's share of the bound.
inline constexpr std::chrono::seconds kStartsWait{15};

// Signs the account out at the server and on this computer, with the running
// service or, without one, from the settings; a start in flight gives up.
// The settings keep "last_server_url", the pages and the tray are told, and
// no service is started. Blocks for up to 25 s; the error is the server's
// answer to the sign-out, after every local step has run.
std::expected<void, service::ServiceError> logout(App& app);

}  // namespace corvessa::desktop::signin
