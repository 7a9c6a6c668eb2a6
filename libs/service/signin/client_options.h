#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "http/client_options.h"
#include "http/proxy.h"
#include "protocol/session.h"

// The HTTP client options of every short-lived server client of the service
// and of the desktop layer, with the process-wide proxy mode and language.
namespace corvessa::service::signin {

// Sent when no device record is given, and always by the server check.
inline constexpr std::string_view kClientVersion = "1.7.3";
inline constexpr std::chrono::seconds kSignInConnectTimeout{15};

// The device's system name and version, or "linux" and `kClientVersion`
// without a device; the current proxy mode and Accept-Language.
http::ClientOptions client_options(const std::optional<protocol::DeviceInfo>& device);
// `client_options` with the connect time-out of a sign-in call.
http::ClientOptions login_client_options(const std::optional<protocol::DeviceInfo>& device);

// Clients built afterwards use the new values; built ones keep theirs.
void set_proxy_mode(http::ProxyMode mode);
// "it" or "en", from the user's language.
void set_accept_language(std::string_view language);

// Lets the sign-in clients speak plain http to 127.0.0.1, for tests against a
// loopback server; off unless a test turns it on.
void set_loopback_http_allowed(bool allowed);

}  // namespace corvessa::service::signin
