#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/client_options.h"
#include "protocol/error.h"

namespace corvessa::http {

// A public file fetched without credentials, over the routes and with the
// agent settings of `options`: its bytes, at most `limit` of them, or
// nothing when it does not exist (404). Only https is fetched, redirects
// included (plain http to loopback where `options` allow it).
std::expected<std::optional<std::string>, protocol::ClientError> fetch_public(
    std::string_view url, const ClientOptions& options, std::size_t limit);

// The same, its bytes handed to `sink` as they arrive instead of held:
// true once all arrived, false when the file does not exist (404). A sink
// that returns false fails the fetch.
std::expected<bool, protocol::ClientError> fetch_public_to(
    std::string_view url, const ClientOptions& options, std::size_t limit,
    std::function<bool(std::string_view)> sink);

// The proxy URI the routing of `options` would use first for `url`; absent
// for a direct connection.
std::optional<std::string> proxy_url_for(std::string_view url, const ClientOptions& options);

}  // namespace corvessa::http
