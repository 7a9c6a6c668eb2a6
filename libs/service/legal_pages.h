#pragma once

#include <optional>
#include <string_view>

#include "protocol/server_limits.h"

namespace corvessa::service {

// The legal pages the archive at `server_url` asks its users to read, for
// the sign-in screens; none when the server cannot be read, offers none or
// names an address that is not safe.
std::optional<protocol::LegalUrls> legal_pages(std::string_view server_url);

}  // namespace corvessa::service
