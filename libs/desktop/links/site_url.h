#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvessa::desktop::links {

// `path` (beginning with "/") on the web site of an archive address as the
// user typed it: blanks trimmed, trailing "/" dropped, "https://" added when
// no scheme is written. None unless the address is https without user
// information and its host is an IP address or a dotted name; the port stays,
// query and fragment go.
std::optional<std::string> site_url(std::string_view server, std::string_view path);

// `path` with every trailing "/" removed.
std::string_view without_trailing_slashes(std::string_view path);

}  // namespace corvessa::desktop::links
