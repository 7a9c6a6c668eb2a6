/*
 * Checks an address from left to right and gives the path it names. The scheme is compared first,
 * then the query or fragment is cut off, then the host is checked, and only the remaining path is
 * decoded. Decoding has to come last: an escaped "?" or "#" (%3F, %23) is part of a name and must
 * not end the path.
 */
#include "desktop/commands/folders/file_address.h"

#include <string>

#include "http/url.h"

namespace corvessa::desktop::commands::folders {
namespace {

constexpr std::string_view kScheme = "file://";

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: for "%2" alone, i + 2 equals the size, and the escape
    // is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const std::optional<int> high = hex_digit(text[i + 1]);
    const std::optional<int> low = hex_digit(text[i + 2]);
    if (!high || !low) return std::nullopt;
    const char byte = static_cast<char>(*high * 16 + *low);
    // A NUL would cut the path short wherever it is handed to the system.
    if (byte == '\0') return std::nullopt;
    out.push_back(byte);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> local_path(std::string_view address) {
  // An address shorter than the scheme fails here, so the next substr cannot start past the end
  // and throw.
  if (http::ascii_lower(address.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  std::string_view rest = address.substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t path_start = rest.find('/');
  if (path_start == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, path_start);
  if (!host.empty() && http::ascii_lower(host) != "localhost") return std::nullopt;
  std::optional<std::string> path = percent_decoded(rest.substr(path_start));
  if (!path) return std::nullopt;
  return std::filesystem::path(std::move(*path));
}

}  // namespace corvessa::desktop::commands::folders
