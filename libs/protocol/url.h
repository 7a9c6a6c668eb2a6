#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvessa::protocol {

// The acceptance test for a server-supplied web address that is to be
// stored, shown or opened: the trimmed text when it is a plain https address
// with an ASCII host and no user information, else absent.
std::optional<std::string> safe_https_url(std::string_view text);

}  // namespace corvessa::protocol
