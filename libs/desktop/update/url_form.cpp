/*
 * Brings a URL to one spelling: libcurl parses it, the host is put in lower case, and the scheme's
 * default port is left out when it is written back, as :443 for https.
 */
#include "desktop/update/url_form.h"

#include "http/curl_url.h"
#include "http/url.h"

namespace corvessa::desktop::update {

std::optional<std::string> normalized_url(std::string_view text) {
  http::CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto host = http::url_part(url.get(), CURLUPART_HOST);
  if (!host ||
      curl_url_set(url.get(), CURLUPART_HOST, http::ascii_lower(*host).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return http::url_part(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

}  // namespace corvessa::desktop::update
