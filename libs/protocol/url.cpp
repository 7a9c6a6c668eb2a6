/*
 * Accepts or refuses an address by scanning its text, without a full URL parser. The text is
 * trimmed first, then tested for scheme, length in bytes, host and visible characters, and copied
 * out only when it passes them all.
 */
#include "protocol/url.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "protocol/https_check.h"

namespace corvessa::protocol {
namespace detail {
namespace {

constexpr std::string_view kScheme = "https://";

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == ':' || c == '[' || c == ']';
}

// Ill-formed UTF-8 is refused too: such a text cannot be shown or opened as it is.
bool has_only_visible_text(std::string_view text) {
  if (!base::utf8::is_valid(text)) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::utf8::decode_next(text, pos);
    if (base::unicode::is_control(c) || base::unicode::is_white_space(c)) return false;
  }
  return true;
}

}  // namespace

bool is_plain_https(std::string_view text, std::size_t max_bytes, std::string_view host_ends) {
  if (!text.starts_with(kScheme) || text.size() > max_bytes) return false;
  const std::string_view rest = text.substr(kScheme.size());
  // When no end character is found, find_first_of gives npos and substr takes the whole rest as
  // host.
  const std::string_view host = rest.substr(0, rest.find_first_of(host_ends));
  if (host.empty() || !has_only_visible_text(text)) return false;
  for (char c : host) {
    if (!is_host_char(c)) return false;
  }
  return true;
}

}  // namespace detail

std::optional<std::string> safe_https_url(std::string_view text) {
  const std::string_view trimmed = base::unicode::trim(text);
  if (!detail::is_plain_https(trimmed, 1024, "/?#")) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace corvessa::protocol
