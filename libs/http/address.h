#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "http/client_options.h"
#include "protocol/error.h"

namespace corvessa::http {

// The API base of the archive at `address`: https (or loopback http where
// allowed), no user information, no query or fragment, the path without
// trailing slashes followed by "/api/sync/v1".
std::expected<std::string, protocol::ClientError> api_base(std::string_view address,
                                                           const ClientOptions& options);

// `base` with each segment appended as one percent-encoded path segment. An
// empty segment, "." or ".." is refused, so that no id can leave its scope.
std::expected<std::string, protocol::ClientError> endpoint(
    std::string_view base, const std::vector<std::string>& segments);

}  // namespace corvessa::http
