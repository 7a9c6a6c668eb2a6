/*
 * Splits an address into its parts and writes it back. parse_address asks libcurl first and hands
 * what libcurl refuses to parse_opaque, which takes addresses made of a scheme and a path without
 * a host. Both fill the same WebAddress, and text() writes the delimiter of an optional part just
 * when that part is set.
 */
#include "desktop/links/web_address.h"

#include <algorithm>
#include <cctype>

#include "http/curl_url.h"
#include "http/url.h"

namespace corvessa::desktop::links {
namespace {

using http::url_part;

// The schemes whose addresses always have a host, whatever the slashes say.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool is_scheme(std::string_view text) {
  // The casts keep bytes above 0x7F from reaching the character functions as negative values, for
  // which their behaviour is undefined.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::ranges::all_of(text, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// "scheme:rest" without an authority: the rest is the path.
std::optional<WebAddress> parse_opaque(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = http::ascii_lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // "https:example.org" would otherwise come out as a path with no host, so the special schemes
  // are refused here.
  if (!is_scheme(scheme) || is_special(scheme) || rest.starts_with('/')) return std::nullopt;
  if (std::ranges::any_of(rest, [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
    return std::nullopt;
  }
  WebAddress address{.scheme = scheme};
  // The fragment is cut first, since a question mark after the hash belongs to it: "x:a#b?c" has
  // the fragment "b?c" and no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    address.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    address.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  address.path = std::string(rest);
  return address;
}

}  // namespace

std::string WebAddress::text() const {
  std::string out = scheme + "://";
  // A password without a user name still gets its colon: "p" alone is written as ":p@".
  if (user || password) {
    out += user.value_or("");
    if (password) out += ":" + *password;
    out += "@";
  }
  out += host;
  if (port) out += ":" + *port;
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<WebAddress> parse_address(std::string_view text) {
  http::CurlUrl handle(curl_url());
  if (!handle) return std::nullopt;
  // The flag lets libcurl split addresses whose scheme it cannot transfer itself.
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(),
                   CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return parse_opaque(text);
  }
  WebAddress address{
      .scheme = http::ascii_lower(url_part(handle.get(), CURLUPART_SCHEME).value_or("")),
      .user = url_part(handle.get(), CURLUPART_USER),
      .password = url_part(handle.get(), CURLUPART_PASSWORD),
      .host = url_part(handle.get(), CURLUPART_HOST).value_or(""),
      .port = std::nullopt,
      .path = url_part(handle.get(), CURLUPART_PATH).value_or("/"),
      .query = url_part(handle.get(), CURLUPART_QUERY),
      .fragment = url_part(handle.get(), CURLUPART_FRAGMENT),
  };
  if (auto port = url_part(handle.get(), CURLUPART_PORT)) {
    const bool is_default = (address.scheme == "https" && *port == "443") ||
                            (address.scheme == "http" && *port == "80");
    if (!is_default) address.port = std::move(port);
  }
  return address;
}

}  // namespace corvessa::desktop::links
