#include "desktop/commands/proxy_forms.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "http/url.h"

namespace corvessa::desktop::commands {

bool acceptable_proxy_url(std::string_view url) {
  const std::optional<http::Url> parsed = http::parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
  if (parsed->host.empty() || parsed->user || parsed->password) return false;
  const std::uint16_t default_port = parsed->scheme == "http" ? 80 : 443;
  return parsed->port && *parsed->port != default_port;
}

std::optional<std::string> proxy_host(std::string_view host, std::uint16_t port) {
  const std::string_view trimmed = base::unicode::trim(host);
  if (trimmed.empty() || trimmed.find_first_of(" #/?@") != std::string_view::npos || port == 0) {
    return std::nullopt;
  }
  if (!http::parse_url(fmt::format("http://{}:{}", trimmed, port))) return std::nullopt;
  return std::string(trimmed);
}

std::string without_credentials(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = url.find_first_of("/?#", authority);
  const std::size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)).append(url.substr(at + 1));
}

}  // namespace corvessa::desktop::commands
