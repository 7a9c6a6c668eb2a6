#include "desktop/commands/archive_address.h"

#include <optional>

#include "base/unicode.h"
#include "http/url.h"
#include "service/signin/client_options.h"

namespace corvessa::desktop::commands {

using service::ServiceError;

std::string normalize_url(std::string_view typed) {
  std::string_view text = base::unicode::trim(typed);
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text.find("://") != std::string_view::npos) return std::string(text);
  return "https://" + std::string(text);
}

std::expected<std::string, ServiceError> archive_address(std::string_view typed) {
  std::string address = normalize_url(typed);
  const std::optional<http::Url> url = http::parse_url(address);
  if (!url || url->host.empty() || url->user || url->password) {
    return std::unexpected(ServiceError(ServiceError::Kind::kInvalidUrl));
  }
  if (url->scheme == "https") return address;
  // The same switch that lets the sign-in clients reach a test's archive.
  const bool loopback_allowed = service::signin::client_options(std::nullopt).allow_loopback_http;
  if (url->scheme == "http" && loopback_allowed &&
      http::is_local_host(http::ascii_lower(url->host))) {
    return address;
  }
  return std::unexpected(ServiceError(ServiceError::Kind::kInsecureUrl));
}

}  // namespace corvessa::desktop::commands
