/*
 * Runs real servers on the loopback address for tests: an HTTP or HTTPS server with scripted
 * answers, and a proxy that understands CONNECT. `LoopbackServer` sends its requests through
 * `dispatch`, which records them and picks a handler; those with a body pass `dispatch_reading`
 * first, where a stream handler may take over. `ConnectProxy` accepts one client at a time,
 * records its request line, then refuses it or relays bytes. Each has a thread of its own that the
 * destructor joins, and a mutex guards what tests read or script meanwhile.
 */
#include "http/testing/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace corvessa::http::testing {
namespace {

// Port 0 leaves the choice to the kernel; `bound_port` then reads back which one it took.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int bound_port(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// `send` may take only part of the data, so the rest is sent again until nothing is left.
bool write_all(int socket, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and end the
    // whole test process.
    const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Copies bytes both ways until one side closes or the proxy stops.
void relay(int a, int b, const std::atomic<bool>& stopping) {
  char buffer[16384];
  while (!stopping) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // The timeout of 100 ms bounds how long an idle tunnel takes to notice `stopping`.
    if (::poll(fds, 2, 100) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // A hangup or an error is read as well: `recv` then reports it, and the relay ends.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 ||
          !write_all(i == 0 ? b : a, std::string_view(buffer, static_cast<std::size_t>(n)))) {
        return;
      }
    }
  }
}

}  // namespace

// Names compare without regard to case, as HTTP asks, and the first match wins. An absent header
// reads as empty text.
std::string ReceivedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { start(); }

LoopbackServer::LoopbackServer(const TestCa& ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.server_certificate(), ca.server_key())),
      tls_(true) {
  start();
}

// The thread runs on `server_` and its handlers use this object's members, so it must be joined
// before they are destroyed.
LoopbackServer::~LoopbackServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
  // httplib's own router gets catch-all patterns only. The choice of handler is made in
  // `dispatch`, so tests can add or replace handlers while the server runs.
  const auto route = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  const auto reading = [this](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
    dispatch_reading(request, response, reader);
  };
  // As many requests on one connection as a production web server allows:
  // httplib's own limit of five would reconnect a large transfer every few
  // chunks.
  server_->set_keep_alive_max_count(1000);
  // An answer's head and body leave in separate writes: without this the
  // body waits for the client's delayed acknowledgement, some 40 ms a
  // request on a kept-alive connection.
  server_->set_tcp_nodelay(true);
  server_->Get(".*", route);
  server_->Post(".*", reading);
  server_->Put(".*", reading);
  server_->Patch(".*", reading);
  server_->Delete(".*", route);
  server_->Options(".*", route);
  // Bound and listening from here on: connections queue until the loop runs.
  port_ = server_->bind_to_any_port("127.0.0.1");
  // Nothing useful can run without a port, so a failed bind ends the process at once.
  if (port_ <= 0) std::abort();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be lost and leave the thread in accept().
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  // The raw target is split at its first "?": "/tree?page_token=a" is recorded as path "/tree" and
  // query "page_token=a". A body above `kRecordedBody` is recorded as empty, with its true length
  // in `body_size`.
  ReceivedRequest received{
      .method = request.method,
      .path = request.target.substr(0, request.target.find('?')),
      .query = request.target.find('?') == std::string::npos
                   ? std::string()
                   : request.target.substr(request.target.find('?') + 1),
      .headers = {request.headers.begin(), request.headers.end()},
      .body = request.body.size() <= ReceivedRequest::kRecordedBody ? request.body : std::string(),
      .body_size = request.body.size(),
  };
  // Copied out under the lock and called after it is released, so a handler may itself call `on`
  // or `requests` without deadlock, and replacing it does not disturb a call under way.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // HEAD is answered by the GET script, as a server would.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    // An exact path wins over any prefix; among prefixes the longest match wins, so "/nodes/a/"
    // goes before "/nodes/".
    if (auto it = handlers_.find({method, received.path}); it != handlers_.end()) {
      handler = it->second;
    } else {
      std::size_t longest = 0;
      for (const auto& [key, prefixed] : prefix_handlers_) {
        // The comparison allows equality so that an empty prefix can match while `longest` is
        // still 0.
        if (key.first == method && received.path.starts_with(key.second) &&
            key.second.size() >= longest) {
          longest = key.second.size();
          handler = prefixed;
        }
      }
    }
    // Moved, not copied: upload chunks are large.
    received_.push_back(std::move(received));
  }
  // Otherwise httplib would cut a handler's answer to the asked range again.
  const_cast<httplib::Request&>(request).ranges.clear();
  if (!handler) {
    response.status = 404;
    return;
  }
  handler(request, response);
}

void LoopbackServer::dispatch_reading(const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& reader) {
  StreamHandler streamed;
  {
    std::lock_guard lock(mutex_);
    // Stream handlers are looked up first and match exact paths only. They win over a handler set
    // by `on` for the same method and path.
    if (auto it = stream_handlers_.find({request.method, request.path});
        it != stream_handlers_.end()) {
      streamed = it->second;
      // The body has not been read yet, so none is recorded.
      received_.push_back({.method = request.method,
                           .path = request.path,
                           .headers = {request.headers.begin(), request.headers.end()}});
    }
  }
  if (streamed) return streamed(request, response, reader);
  // One buffer per server thread, kept from request to request: a fresh one
  // for every upload chunk would be paid for again page by page.
  thread_local std::string body;
  // Clearing keeps the capacity, which is what makes the buffer worth keeping.
  body.clear();
  // Grown in place: a chunk appended piecewise is copied again at each growth.
  constexpr std::uint64_t kMostReserved = 64 * 1024 * 1024;
  // The announced length is only a hint, capped at 64 MiB; a longer body still fits, growing as it
  // is appended.
  body.reserve(std::min(request.get_header_value<std::uint64_t>("Content-Length"), kMostReserved));
  reader([&](const char* data, std::size_t length) {
    body.append(data, length);
    return true;
  });
  auto& taken = const_cast<httplib::Request&>(request).body;
  // The swap lends the buffer to the request without a copy, so handlers see an ordinary `body`.
  // The second swap takes it back with its capacity for the thread's next request.
  taken.swap(body);
  dispatch(request, response);
  taken.swap(body);
}

void LoopbackServer::on_stream(std::string method, std::string path, StreamHandler handler) {
  std::lock_guard lock(mutex_);
  stream_handlers_[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackServer::on_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  prefix_handlers_[{std::move(method), std::move(prefix)}] = std::move(handler);
}

void LoopbackServer::reply(std::string method, std::string path, int status, std::string body,
                           std::vector<std::pair<std::string, std::string>> headers,
                           std::string content_type) {
  // Captured by value, because the handler outlives this call and may answer many requests.
  on(std::move(method), std::move(path), [=](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    for (const auto& [name, value] : headers) response.set_header(name, value);
    response.set_content(body, content_type.c_str());
  });
}

std::string LoopbackServer::url(std::string_view path) const {
  return url_for_host("127.0.0.1", path);
}

std::string LoopbackServer::url_for_host(std::string_view host, std::string_view path) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

ConnectProxy::ConnectProxy(int status) : status_(status) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback(0);
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    std::abort();
  }
  // The port is known and the socket is listening before the thread starts, so a client may
  // connect as soon as the constructor returns.
  port_ = bound_port(listener_);
  thread_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
  // The flag goes first so that the thread, once woken by the shutdown, leaves its loop. The
  // listener is closed only after the join, or its descriptor number could be reused while the
  // thread still polls it.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::vector<std::string> ConnectProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ConnectProxy::serve() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    // Both a timeout and an error return to the loop's check of `stopping_`.
    if (::poll(&fd, 1, 100) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    // Runs on the accepting thread: further clients wait in the listen queue until this tunnel
    // ends.
    handle(client);
    ::close(client);
  }
}

void ConnectProxy::handle(int client) {
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n") && head.size() < 8192) {
    // One byte at a time, so that nothing after the blank line is consumed: those bytes belong to
    // the tunnel. A client that closes before its head is complete leaves no record.
    if (::recv(client, &c, 1, 0) != 1) return;
    head += c;
  }
  const std::string line = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard lock(mutex_);
    // Recorded before any decision, so refused requests show up in `requests` too.
    requests_.push_back(line);
  }
  if (status_ != 200) {
    const std::string reason = status_ == 407 ? "Proxy Authentication Required" : "Refused";
    write_all(client,
              "HTTP/1.1 " + std::to_string(status_) + " " + reason +
                  "\r\nProxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  // "CONNECT 127.0.0.1:PORT HTTP/1.1": only the loopback address is reached.
  constexpr std::string_view kPrefix = "CONNECT 127.0.0.1:";
  if (!line.starts_with(kPrefix)) {
    write_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const int port = std::atoi(line.c_str() + kPrefix.size());
  const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback(port);
  if (upstream < 0 ||
      ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    if (upstream >= 0) ::close(upstream);
    return;
  }
  // Sent only once the upstream connection stands, since the client starts its own protocol right
  // after this answer.
  write_all(client, "HTTP/1.1 200 Connection Established\r\n\r\n");
  relay(client, upstream, stopping_);
  ::close(upstream);
}

// Binds a socket without listening and closes it again, so a connection to the port is refused.
// Nothing reserves the port afterwards, so it should be used soon.
int unused_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback(0);
  if (probe < 0 ||
      ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::abort();
  }
  const int port = bound_port(probe);
  ::close(probe);
  return port;
}

}  // namespace corvessa::http::testing
