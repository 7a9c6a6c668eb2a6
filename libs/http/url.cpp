#include "http/url.h"

#include "http/curl_url.h"

namespace corvessa::http {

std::optional<std::uint16_t> Url::effective_port() const {
  if (port) return port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + ascii_lower(host);
  // A port is default only for its own scheme: http with 443 keeps ":443".
  const bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  if (port && !default_port) out += ":" + std::to_string(*port);
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  CurlUrl h(curl_url());
  // The flag admits schemes libcurl cannot transfer, so a parsed URL says nothing about its scheme
  // being usable.
  if (!h || curl_url_set(h.get(), CURLUPART_URL, std::string(text).c_str(),
                         CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  Url url;
  url.scheme = ascii_lower(url_part(h.get(), CURLUPART_SCHEME).value_or(""));
  url.user = url_part(h.get(), CURLUPART_USER);
  url.password = url_part(h.get(), CURLUPART_PASSWORD);
  url.host = url_part(h.get(), CURLUPART_HOST).value_or("");
  // The parser accepts only numeric ports up to 65535, so neither the conversion nor the cast can
  // fail.
  if (auto port = url_part(h.get(), CURLUPART_PORT))
    url.port = static_cast<std::uint16_t>(std::stoul(*port));
  url.path = url_part(h.get(), CURLUPART_PATH).value_or("/");
  return url;
}

std::optional<std::string> join_url(const std::string& base, const std::string& reference) {
  CurlUrl h(curl_url());
  // The order matters: setting a relative URL on a handle that already holds one resolves it
  // against that one.
  if (!h ||
      curl_url_set(h.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(h.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return std::nullopt;
  }
  return url_part(h.get(), CURLUPART_URL);
}

bool is_local_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Independent of the locale; bytes outside A to Z, UTF-8 included, stay as they are.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace corvessa::http
