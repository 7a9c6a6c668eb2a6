#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "service/service_error.h"

// The archive address the user typed on the sign-in screens.
namespace corvessa::desktop::commands {

// White space trimmed, trailing "/" removed, "https://" put in front when
// the text names no scheme. An "http://" the user typed stays.
std::string normalize_url(std::string_view typed);

// `normalize_url`, refused when it is no absolute address with a host and
// without user information ("invalid_url") or does not use https
// ("insecure_url"). Plain http passes only to a loopback host, and only
// while the sign-in clients are allowed to speak it (tests).
std::expected<std::string, service::ServiceError> archive_address(std::string_view typed);

}  // namespace corvessa::desktop::commands
