#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "http/ip_family.h"
#include "http/proxy.h"

namespace corvessa::http {

// The settings of one HTTP client.
struct ClientOptions {
  // Sent as "X-Client-Version" and inside the User-Agent.
  std::string client_version;
  // The operating system, inside the User-Agent.
  std::string platform;
  std::string accept_language;
  ProxyMode proxy;
  // For a whole request, from the call until the answer has been received.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // Between the starts of two requests of one client; zero turns pacing off.
  std::chrono::milliseconds min_interval{0};
  // For name resolution and for connecting, each.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Plain http to 127.0.0.1 or localhost.
  bool allow_loopback_http = false;
  // Direct routes only: a proxy resolves names itself.
  IpFamily ip_family = IpFamily::kAny;

  static ClientOptions make(std::string client_version, std::string platform,
                            std::string accept_language) {
    return {.client_version = std::move(client_version),
            .platform = std::move(platform),
            .accept_language = std::move(accept_language)};
  }
};

}  // namespace corvessa::http
