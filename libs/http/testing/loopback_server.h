#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http/testing/test_ca.h"

namespace corvessa::http::testing {

// One request as the server received it.
struct ReceivedRequest {
  std::string method;
  // The path exactly as sent, without the query.
  std::string path;
  // What followed the '?', exactly as sent; empty without one.
  std::string query;
  std::multimap<std::string, std::string> headers;
  // Kept only up to `kRecordedBody` bytes, else empty: a log holding every
  // upload chunk would double what a large transfer costs the server.
  std::string body;
  std::uint64_t body_size = 0;

  static constexpr std::size_t kRecordedBody = 64 * 1024;

  // The first header of that name, or "" when absent.
  std::string header(const std::string& name) const;
};

// A scriptable HTTP server on 127.0.0.1 (plain, or TLS with a certificate of
// a `TestCa`), started on a free port by the test. Unscripted requests are
// answered 404 with an empty body. Every request is recorded.
class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Reads the request body itself, as it arrives; the body is not recorded.
  using StreamHandler = std::function<void(const httplib::Request&, httplib::Response&,
                                           const httplib::ContentReader&)>;

  LoopbackServer();
  explicit LoopbackServer(const TestCa& ca);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Answers `method` on `path` (exact match) through the handler. Handlers
  // answer Range requests themselves: the server never cuts their bodies.
  void on(std::string method, std::string path, Handler handler);
  // Answers `method` on every path below `prefix` that no exact script
  // takes; the longest prefix wins.
  void on_prefix(std::string method, std::string prefix, Handler handler);
  // Answers a POST, PUT or PATCH on `path` (exact match) through the handler.
  void on_stream(std::string method, std::string path, StreamHandler handler);
  // Answers with a fixed status, body and headers.
  void reply(std::string method, std::string path, int status, std::string body,
             std::vector<std::pair<std::string, std::string>> headers = {},
             std::string content_type = "application/json");

  int port() const { return port_; }
  // "http://127.0.0.1:port" (or https) followed by `path`.
  std::string url(std::string_view path = "") const;
  std::string url_for_host(std::string_view host, std::string_view path = "") const;

  std::vector<ReceivedRequest> requests() const;

 private:
  void start();
  void dispatch(const httplib::Request& request, httplib::Response& response);
  void dispatch_reading(const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::map<std::pair<std::string, std::string>, Handler> prefix_handlers_;
  std::map<std::pair<std::string, std::string>, StreamHandler> stream_handlers_;
  std::vector<ReceivedRequest> received_;
};

// A proxy on 127.0.0.1 that speaks only CONNECT: it answers every tunnel
// request with the scripted status, and for 200 relays the tunnel to the
// requested port of 127.0.0.1 (other hosts are refused with 403).
class ConnectProxy {
 public:
  explicit ConnectProxy(int status);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  // The request lines received, such as "CONNECT 127.0.0.1:443 HTTP/1.1".
  std::vector<std::string> requests() const;

 private:
  void serve();
  void handle(int client);

  const int status_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
int unused_port();

}  // namespace corvessa::http::testing
