#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/client_options.h"
#include "http/dns_cache.h"
#include "http/request.h"
#include "http/transport_error.h"

namespace corvessa::http {

struct AgentConfig {
  ClientOptions options;
  // Absent for a direct route.
  std::optional<std::string> proxy_uri;
  // The name cache of a direct route; null for the process-wide one.
  std::shared_ptr<DnsCache> dns;
  // Tests only: the CA file to trust in place of the system's store.
  std::optional<std::string> ca_file;
};

// Sends requests over one route: directly, with names from the DNS cache, or
// through one proxy. Keeps a pool of libcurl handles, whose connections stay
// open between requests. Safe to share between threads.
class Agent {
 public:
  explicit Agent(AgentConfig config);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Any HTTP status is an answer. Redirects are followed for GET and HEAD
  // only, to https (or to loopback http where allowed), without the
  // "Authorization" header once the origin changes.
  std::expected<Response, TransportError> send(Request request);

  bool proxied() const { return config_.proxy_uri.has_value(); }

 private:
  struct Handle;
  struct Exchange;

  std::unique_ptr<Handle> acquire();
  void release(std::unique_ptr<Handle> handle);
  std::expected<Response, TransportError> send_once(const Request& request,
                                                    std::chrono::milliseconds time_left);

  const AgentConfig config_;
  std::mutex pool_mutex_;
  std::vector<std::unique_ptr<Handle>> idle_;
};

// Sets up libcurl's global state, once; start-up calls it before any thread,
// and every agent calls it too.
void init_curl();

// An agent for `options`, direct or through the proxy URI; null when the
// proxy URI is refused.
std::shared_ptr<Agent> agent(const ClientOptions& options,
                             const std::optional<std::string>& proxy_uri);
std::shared_ptr<Agent> make_agent(AgentConfig config);

}  // namespace corvessa::http
