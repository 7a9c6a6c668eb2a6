#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvessa::desktop::links {

// An absolute address in its parts. Hierarchical addresses are split by
// libcurl's parser, the one the HTTP client uses, so that the link policy
// sees the host the way the rest of the program does; an address of another
// scheme without "//" ("mailto:a@b") is kept as a path with no host.
struct WebAddress {
  // Lower case.
  std::string scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  // As written; an IPv6 address in brackets; empty when there is none.
  std::string host;
  // Only when written and not the scheme's default.
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // A user name that is not empty, or a password.
  bool has_credentials() const { return user.value_or("") != "" || password.has_value(); }

  // The address written back: scheme, "://", user information, host, port,
  // path, "?" query, "#" fragment.
  std::string text() const;
};

std::optional<WebAddress> parse_address(std::string_view text);

}  // namespace corvessa::desktop::links
