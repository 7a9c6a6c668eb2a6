#pragma once

#include <string>

namespace corvessa::http {

// Why a request got no answer: what libcurl reported, or a failure of our
// own name resolution before libcurl was called.
struct TransportError {
  enum class Kind { kCurl, kResolve };

  Kind kind = Kind::kCurl;
  // The CURLcode (kCurl only).
  int curl_code = 0;
  // The operating system's errno behind the failure; 0 when none is known.
  int os_errno = 0;
  // The proxy's answer to CONNECT; 0 when there was none.
  long connect_code = 0;
  // Whether the request may have reached the server.
  bool request_sent = false;
  std::string message;
};

}  // namespace corvessa::http
