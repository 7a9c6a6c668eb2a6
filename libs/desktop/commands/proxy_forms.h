#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The two forms in which the user names a manual proxy.
namespace corvessa::desktop::commands {

// One proxy address: "http" or "https" with a host and a port of its own
// (not the scheme's default), and no user name or password, which belong in
// the host-and-port form whose password the keyring keeps.
bool acceptable_proxy_url(std::string_view url);

// The host of the host-and-port form, trimmed; none when it is empty, holds
// a character of another part of an address (blank, "#", "/", "?", "@"), or
// with `port` makes no address. Port 0 is refused.
std::optional<std::string> proxy_host(std::string_view host, std::uint16_t port);

// The address without the user information, for showing a stored address
// that an older release or a hand-edited file may have left credentials in.
std::string without_credentials(std::string_view url);

}  // namespace corvessa::desktop::commands
