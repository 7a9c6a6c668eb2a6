#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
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

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// `url` followed by the parameters in their order, names and values
// percent-encoded; unchanged when there are none.
std::string with_query(std::string url, const QueryParams& query);

}  // namespace corvessa::http
