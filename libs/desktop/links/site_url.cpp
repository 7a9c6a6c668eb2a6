#include "desktop/links/site_url.h"

#include <algorithm>

#include "desktop/links/web_address.h"

namespace corvessa::desktop::links {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool is_ipv4(std::string_view host) {
  int parts = 0;
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view number = host.substr(start, dot - start);
    if (number.empty() || number.size() > 3 ||
        !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(number)) > 255) {
      return false;
    }
    start = dot + 1;
  }
  return parts == 4;
}

// Single-label names such as "localhost" are never an archive's site.
bool is_site_host(std::string_view host) {
  if (host.starts_with('[') || is_ipv4(host)) return !host.empty();
  return host.find('.') != std::string_view::npos && !host.starts_with('.') && !host.ends_with('.');
}

}  // namespace

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

std::optional<std::string> site_url(std::string_view server, std::string_view path) {
  const std::string_view address_text = without_trailing_slashes(trimmed(server));
  if (address_text.empty()) return std::nullopt;
  const std::string text = address_text.find("://") != std::string_view::npos
                               ? std::string(address_text)
                               : "https://" + std::string(address_text);
  auto address = parse_address(text);
  if (!address || address->scheme != "https") return std::nullopt;
  if (address->has_credentials()) return std::nullopt;
  if (!is_site_host(address->host)) return std::nullopt;
  address->path = std::string(without_trailing_slashes(address->path)) + std::string(path);
  address->query.reset();
  address->fragment.reset();
  return address->text();
}

}  // namespace corvessa::desktop::links
