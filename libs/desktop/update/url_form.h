#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvessa::desktop::update {

// The URL as its parser writes it back (scheme and host in lower case, a
// default port left out, the path made absolute); none when it does not
// parse.
std::optional<std::string> normalized_url(std::string_view text);

}  // namespace corvessa::desktop::update
