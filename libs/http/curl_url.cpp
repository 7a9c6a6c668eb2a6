/*
 * Copies the part libcurl allocated into a std::string and releases the original with curl_free
 * before returning.
 */
#include "http/curl_url.h"

namespace corvessa::http {

std::optional<std::string> url_part(CURLU* url, CURLUPart which, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace corvessa::http
