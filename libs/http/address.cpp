/*
 * Builds request URLs in three stages: api_base checks a server address and yields the API root,
 * endpoint appends path segments, and with_query adds parameters. Text is percent-encoded as it is
 * appended, so callers pass segments and values raw.
 */
#include "http/address.h"

#include "base/quoted.h"
#include "base/unicode.h"
#include "http/url.h"

namespace corvessa::http {
namespace {

using protocol::ClientError;

bool is_unreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == '-' || c == '.' || c == '_' || c == '~';
}

// '/', '?', '#' and '%' are absent, so a segment cannot split the path or end it: "a/b" becomes
// "a%2Fb".
bool keeps_in_segment(unsigned char c) {
  return is_unreserved(c) ||
         std::string_view("!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percent_encode(std::string_view text, bool (*keeps)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F: 0xC3
    // becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (keeps(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, ClientError> api_base(std::string_view address,
                                                 const ClientOptions& options) {
  const auto invalid = [] {
    return std::unexpected(ClientError::protocol("indirizzo non valido"));
  };
  const auto url = parse_url(base::unicode::trim(address));
  if (!url) return invalid();
  const bool local = is_local_host(ascii_lower(url->host));
  // Plain http needs both the option and a local host; any other scheme is refused.
  if (url->scheme != "https" && !(url->scheme == "http" && options.allow_loopback_http && local)) {
    return std::unexpected(ClientError::protocol("insecure: serve https"));
  }
  if ((url->user && !url->user->empty()) || url->password || url->host.empty()) return invalid();
  std::string_view path = url->path;
  while (path.ends_with('/')) path.remove_suffix(1);
  return url->origin() + std::string(path) + "/api/sync/v1";
}

std::expected<std::string, ClientError> endpoint(std::string_view base,
                                                 const std::vector<std::string>& segments) {
  std::string url(base);
  if (url.ends_with('/')) url.pop_back();
  for (const std::string& segment : segments) {
    // Encoding leaves dots alone, so "." and ".." would be resolved as path steps and change the
    // target.
    if (segment.empty() || segment == "." || segment == "..") {
      return std::unexpected(
          ClientError::protocol("segmento di percorso non valido: " + base::quoted(segment)));
    }
    url += '/';
    url += percent_encode(segment, keeps_in_segment);
  }
  return url;
}

// Expects a url without a query, since the first separator is always '?'. An empty query returns
// it unchanged.
std::string with_query(std::string url, const QueryParams& query) {
  char separator = '?';
  for (const auto& [name, value] : query) {
    url += separator;
    url += percent_encode(name, is_unreserved);
    url += '=';
    url += percent_encode(value, is_unreserved);
    separator = '&';
  }
  return url;
}

}  // namespace corvessa::http
