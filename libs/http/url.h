#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvessa::http {

// An absolute URL split into its parts by libcurl's parser. The scheme is in
// lower case; the host is as written (IPv6 in brackets); user and password
// stay percent-encoded.
struct Url {
  std::string scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;

  // The explicit port, else the scheme's default (80 for http, 443 for https).
  std::optional<std::uint16_t> effective_port() const;
  // "scheme://host[:port]" with the host in lower case and a default port
  // left out.
  std::string origin() const;
};

std::optional<Url> parse_url(std::string_view text);

// Resolves `reference` (absolute or relative) against `base`.
std::optional<std::string> join_url(const std::string& base, const std::string& reference);

// The two hosts plain http may reach when loopback http is allowed.
bool is_local_host(std::string_view host);

std::string ascii_lower(std::string_view text);

}  // namespace corvessa::http
