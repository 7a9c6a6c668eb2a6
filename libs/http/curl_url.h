#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace corvessa::http {

// libcurl's URL parser, the one every address of the program goes through.
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// The part as libcurl writes it; none when the address has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart which, unsigned int flags = 0);

}  // namespace corvessa::http
