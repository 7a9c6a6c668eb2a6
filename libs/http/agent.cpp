/*
 * Sends HTTP requests through pooled libcurl handles. `send` checks the headers, fixes one
 * deadline and loops over redirects; each hop goes through `send_once`, which on a direct route
 * resolves the name through the DNS cache, borrows a handle, configures it afresh and performs the
 * transfer. Meanwhile libcurl calls back into an `Exchange` on the stack, which collects headers
 * and routes the body to memory, a caller's sink or a range window. The result code and the flags
 * set by the callbacks then decide between an answer, an answer with a body error, and a transport
 * error. Threads share the idle handles under a mutex.
 */
#include "http/agent.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stop_token>

#include "http/url.h"

namespace corvessa::http {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
constexpr std::size_t kMaxIdleHandles = 8;
constexpr long kIdleConnectionSeconds = 30;
constexpr long kRangeReadBuffer = 512 * 1024;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append returns the head of the list, which for a non-empty list is the pointer
// already owned. Ownership is therefore released before the reset, which would otherwise free the
// list it has just been given. On failure the old list stays owned and unchanged.
void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

bool is_ip_literal(const std::string& host) {
  unsigned char buffer[16];
  return host.starts_with('[') || ::inet_pton(AF_INET, host.c_str(), buffer) == 1;
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return same_header_name(header.first, name); });
}

// Other 3xx statuses, such as 304, are not followed and reach the caller as ordinary answers.
bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The cast truncates, so less than one millisecond left counts as 0. `send` stops at 0, which
// matters because libcurl reads a timeout of 0 as no timeout at all.
milliseconds time_left_until(SteadyClock::time_point deadline) {
  return std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
}

TransportError timed_out(bool sent) {
  return TransportError{.curl_code = CURLE_OPERATION_TIMEDOUT,
                        .os_errno = ETIMEDOUT,
                        .request_sent = sent,
                        .message = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)};
}

// A name without an address the route may use.
TransportError host_not_found() {
  const OsError none = no_address();
  return TransportError{.kind = TransportError::Kind::kResolve,
                        .os_errno = none.code,
                        .message = resolve_failed_text(none)};
}

// `sent` tells the caller whether a request may already have reached a server, in this hop or an
// earlier one.
TransportError stopped(bool sent) {
  return TransportError{.curl_code = CURLE_ABORTED_BY_CALLBACK,
                        .request_sent = sent,
                        .message = "interrotto: trasferimenti fermati"};
}

// libcurl asks while data flows and at least about once a second when none
// does; a non-zero answer ends the transfer.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // `stop` points at the token held in the frame of `send_once`, which outlives the transfer.
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// Whether `url` may be requested at all: https, or loopback http where allowed.
bool scheme_allowed(const Url& url, const ClientOptions& options) {
  // Applied to the first URL in `send_once` and to each redirect target in `send`, so a redirect
  // cannot reach what a direct request may not.
  return url.scheme == "https" ||
         (url.scheme == "http" && options.allow_loopback_http && is_local_host(url.host));
}

}  // namespace

void init_curl() {
  // The initialisation of a local static runs once even when several threads arrive together; the
  // others wait until it is done.
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct Agent::Handle {
  CURL* curl = nullptr;
  // Accepts null, which is what `acquire` leaves behind when curl_easy_init fails. Cleaning up
  // also closes the connections the handle kept open.
  ~Handle() { curl_easy_cleanup(curl); }
};

// What the callbacks of one transfer fill.
struct Agent::Exchange {
  CURL* curl = nullptr;
  Response response;
  std::size_t max_body = 0;
  std::optional<RangeRead> range;
  // Null when the body is to be gathered in memory; `choose_sink` also clears it for a status
  // outside 2xx.
  const std::function<bool(std::string_view)>* sink = nullptr;
  // Bytes already given to the sink, counted against `max_body` because `response.body` stays
  // empty on that path.
  std::size_t sunk = 0;
  bool sink_refused = false;
  // True once the blank line after the latest header block has been seen. `send_once` uses it to
  // tell a body that broke off from an answer that never arrived.
  bool headers_done = false;
  bool overflow = false;
  // Range reads: decided at the first body byte, once the status is known.
  bool sink_chosen = false;
  // Set for a range read with a 2xx status; the body then goes through `take_window`, even if a
  // sink was given.
  bool windowed = false;
  std::uint64_t skip_left = 0;
  std::uint64_t keep_left = 0;
  // Marks the write error that `take_window` causes on purpose, so that `send_once` can count it
  // as success.
  bool range_complete = false;

  // libcurl passes one complete header line per call, not null-terminated. Returning anything but
  // the size received would fail the transfer, so lines that are not understood are skipped and
  // still reported as taken.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new answer (after an interim one): only the final one counts.
      exchange->response.headers.clear();
      exchange->headers_done = false;
    } else if (line.empty()) {
      exchange->headers_done = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
      // Repeated names keep an entry each, in order of arrival.
      exchange->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                              std::string(value));
    }
    return n;
  }

  // Decides where the body goes. A status outside 2xx sends it to `response.body`, so error text
  // stays readable and a redirect's body never reaches the sink. For a range 100 to 300, a 206 is
  // taken to start at 100, so 200 bytes are kept; any other 2xx is taken as the whole content, so
  // 100 bytes are skipped and 200 kept.
  void choose_sink() {
    sink_chosen = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      sink = nullptr;
      return;
    }
    if (!range) return;
    windowed = true;
    if (status == 206) {
      keep_left = range->end > range->start ? range->end - range->start : 0;
    } else {
      // Taking the smaller bound keeps the next subtraction from wrapping: with start 300 and end
      // 100 it skips 100 and keeps 0.
      skip_left = std::min(range->start, range->end);
      keep_left = range->end - skip_left;
    }
    // The cap keeps a very long range from claiming all its memory before a byte has arrived; the
    // vector grows past it as needed.
    response.data.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(keep_left, kRangeReserveLimit)));
  }

  // Drops what comes before the range and keeps the range; a byte beyond it
  // ends the transfer.
  std::size_t take_window(const char* data, std::size_t n) {
    // With 100 bytes to skip and 200 to keep, a piece of 400 is split into 100 skipped, 200 kept
    // and 100 beyond the range. The surplus makes this return 0, which stops libcurl from
    // downloading the rest. A piece of exactly 300 returns n, and the transfer ends by itself or
    // at the next piece.
    const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(n, skip_left));
    skip_left -= skipped;
    response.skipped += skipped;
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(n - skipped, keep_left));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data) + skipped;
    response.data.insert(response.data.end(), bytes, bytes + kept);
    keep_left -= kept;
    if (skipped + kept == n) return n;
    range_complete = true;
    return 0;
  }

  std::size_t take_sunk(const char* data, std::size_t n) {
    // Checked before the sink is called, so the piece that would cross the limit is not handed
    // over, not even in part.
    if (sunk + n > max_body) {
      overflow = true;
      return 0;
    }
    sunk += n;
    if ((*sink)(std::string_view(data, n))) return n;
    sink_refused = true;
    return 0;
  }

  // Returning less than n makes libcurl end the transfer with CURLE_WRITE_ERROR; each path that
  // does so first sets a flag that tells `send_once` why.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* exchange = static_cast<Exchange*>(self);
    const std::size_t n = size * count;
    if (!exchange->sink_chosen) exchange->choose_sink();
    if (exchange->windowed) return exchange->take_window(data, n);
    if (exchange->sink != nullptr) return exchange->take_sunk(data, n);
    if (exchange->response.body.size() + n > exchange->max_body) {
      exchange->overflow = true;
      return 0;
    }
    exchange->response.body.append(data, n);
    return n;
  }
};

Agent::Agent(AgentConfig config) : config_(std::move(config)) { init_curl(); }

Agent::~Agent() = default;

// Takes the handle returned last, whose connection is the likeliest to be still open. The lock
// ends before curl_easy_init, so creating a handle does not hold up other threads. Null means that
// libcurl could not create one.
std::unique_ptr<Agent::Handle> Agent::acquire() {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      auto handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr) return nullptr;
  return handle;
}

// With eight handles already idle, a ninth is destroyed and its connections close with it.
void Agent::release(std::unique_ptr<Handle> handle) {
  std::lock_guard lock(pool_mutex_);
  if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

// Takes the request by value because the loop rewrites its URL and headers from hop to hop.
std::expected<Response, TransportError> Agent::send(Request request) {
  // The callers check what they build; this is the last guard.
  if (const auto* unsafe = line_breaking_header(request.headers)) {
    return std::unexpected(TransportError{.curl_code = CURLE_BAD_FUNCTION_ARGUMENT,
                                          .message = "intestazione non valida: " + unsafe->first});
  }
  // One deadline covers all hops: with a timeout of 5 s and a first hop of 2 s, the second gets
  // about 3 s.
  const auto deadline = SteadyClock::now() + request.timeout.value_or(config_.options.timeout);
  const bool may_follow = request.method == "GET" || request.method == "HEAD";
  for (int hop = 0;; ++hop) {
    // From the second hop on, an earlier request has already gone out, hence `hop > 0` as the sent
    // flag.
    if (request.stop.stop_requested()) return std::unexpected(stopped(hop > 0));
    const milliseconds left = time_left_until(deadline);
    if (left <= milliseconds(0)) return std::unexpected(timed_out(hop > 0));
    auto response = send_once(request, left);
    if (!response || !may_follow || !is_redirect(response->status)) return response;
    const std::string* location = response->header("Location");
    if (location == nullptr) return response;
    auto next = join_url(request.url, *location);
    const auto from = parse_url(request.url);
    const auto to = next ? parse_url(*next) : std::nullopt;
    // A redirect we will not follow is handed back as the answer it is.
    if (!from || !to || !scheme_allowed(*to, config_.options)) return response;
    // Hops 0 to 10 may each send a request; a followable redirect in answer to hop 10 would be the
    // eleventh and ends in an error.
    if (hop + 1 > kMaxRedirects) {
      return std::unexpected(
          TransportError{.curl_code = CURLE_TOO_MANY_REDIRECTS,
                         .request_sent = true,
                         .message = curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)});
    }
    // The header is erased from the request itself, so it stays away even if a later hop leads
    // back to the first origin.
    if (from->origin() != to->origin()) {
      std::erase_if(request.headers, [](const auto& header) {
        return same_header_name(header.first, "Authorization");
      });
    }
    request.url = std::move(*next);
  }
}

// Performs one request and leaves redirects to `send`. What can be refused without the network is
// refused before a handle is borrowed.
std::expected<Response, TransportError> Agent::send_once(const Request& request,
                                                         milliseconds time_left) {
  const ClientOptions& options = config_.options;
  const auto url = parse_url(request.url);
  if (!url) {
    return std::unexpected(TransportError{.curl_code = CURLE_URL_MALFORMAT,
                                          .message = "indirizzo non valido: " + request.url});
  }
  if (!scheme_allowed(*url, options)) {
    return std::unexpected(TransportError{.curl_code = CURLE_UNSUPPORTED_PROTOCOL,
                                          .message = "schema " + url->scheme + " non consentito"});
  }

  // Declared out here because libcurl keeps only the pointer: the list must live until the handle
  // has been reset.
  Slist resolve;
  // Behind a proxy the target's name travels in the CONNECT request, so it is not looked up here.
  if (!proxied()) {
    const std::string name = url->host + ":" + std::to_string(url->effective_port().value_or(443));
    // A literal needs no lookup, but the allowed address family still applies to it.
    if (is_ip_literal(url->host)) {
      if (!allows(options.ip_family, url->host.starts_with('['))) {
        return std::unexpected(host_not_found());
      }
    } else {
      milliseconds limit = time_left;
      // Resolving counts as part of connecting, so the lookup may take no longer than the connect
      // timeout where one is set.
      if (options.connect_timeout) limit = std::min(limit, *options.connect_timeout);
      const auto& dns = config_.dns ? config_.dns : DnsCache::shared();
      auto resolved = dns->resolve(name, limit);
      if (!resolved) {
        // An error that is not an `OsError` is reported as ETIMEDOUT.
        const auto* os = std::get_if<OsError>(&resolved.error());
        return std::unexpected(TransportError{.kind = TransportError::Kind::kResolve,
                                              .os_errno = os != nullptr ? os->code : ETIMEDOUT,
                                              .message = resolve_failed_text(resolved.error())});
      }
      const auto addresses = allowed_addresses(*resolved, options.ip_family);
      if (addresses.empty()) return std::unexpected(host_not_found());
      std::string line = name + ":";
      for (const SocketAddress& address : addresses) {
        if (&address != &addresses.front()) line += ",";
        line += address.is_v6() ? "[" + address.ip + "]" : address.ip;
      }
      // Our cache decides, not the handle's own memory of earlier requests.
      append(resolve, "-" + name);
      append(resolve, line);
    }
  }

  auto handle = acquire();
  if (!handle) {
    return std::unexpected(TransportError{.curl_code = CURLE_FAILED_INIT,
                                          .message = curl_easy_strerror(CURLE_FAILED_INIT)});
  }
  CURL* curl = handle->curl;
  // Clears the options but keeps open connections, so a pooled handle can reuse them without
  // inheriting settings.
  curl_easy_reset(curl);

  Exchange exchange{.curl = curl,
                    .max_body = request.max_body,
                    .range = request.range,
                    .sink = request.body_sink ? &request.body_sink : nullptr};
  // libcurl writes here during the transfer and keeps the pointer until the handle is reset.
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string protocols = options.allow_loopback_http ? "https,http" : "https";
  const std::string user_agent =
      "Corvessa/" + options.client_version + " (" + options.platform + ")";

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Without this libcurl would collapse "/../" and "/./" and request another path than the one
  // built.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols.c_str());
  // `send` follows redirects itself, so that the scheme check and the removal of "Authorization"
  // apply to each hop.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name, beyond being signed by a known
  // CA.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (config_.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, config_.ca_file->c_str());
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(time_left.count()));
  if (options.connect_timeout) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout->count()));
  }
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  if (proxied()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, config_.proxy_uri->c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    // Keeps the proxy's reply to CONNECT away from `on_header`, where it would look like an answer
    // from the server.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.get());
  }

  if (request.method == "HEAD") {
    // Changing only the verb would leave libcurl waiting for a body that an answer to HEAD does
    // not have.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // A body-less POST, PATCH or DELETE still says "Content-Length: 0".
  const std::string_view body = request.borrowed_body ? *request.borrowed_body
                                : request.body        ? std::string_view(*request.body)
                                                      : std::string_view("", 0);
  if (request.body || request.borrowed_body ||
      (request.method != "GET" && request.method != "HEAD")) {
    // The explicit size lets a body contain zero bytes. libcurl does not copy the data, so the
    // request must outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  }

  Slist headers;
  for (const auto& [name, value] : request.headers) append(headers, name + ": " + value);
  // No form type and no "100-continue" round trip of libcurl's own.
  if (!has_header(request.headers, "Content-Type")) append(headers, "Content-Type:");
  // A name with nothing after the colon tells libcurl to leave out its own header of that name.
  append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  // Large reads take fewer, larger pieces from the socket.
  if (request.range) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kRangeReadBuffer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  std::stop_token stop = request.stop;
  // A default-constructed token can never be stopped, so such requests run without the progress
  // callback.
  if (stop.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
  }

  // Blocks until the transfer ends; the callbacks run on this thread, inside this call.
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  long os_errno = 0;
  long connect_code = 0;
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  // Stays 0 when the transfer fails before it was ready to send, for instance while connecting or
  // in the TLS handshake. A positive value is read as "the request may have been sent".
  curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  // The handle must not keep pointers into this call's lists and buffers.
  curl_easy_reset(curl);
  // Once released, the handle may be taken by another thread, so everything needed from it has
  // been read above.
  release(std::move(handle));

  exchange.response.status = static_cast<std::uint16_t>(status);
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && exchange.range_complete)) {
    return std::move(exchange.response);
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(stopped(pretransfer > 0));
  std::string message = curl_easy_strerror(rc);
  if (error_text[0] != '\0') message += std::string(": ") + error_text;
  // Overflow and sink refusal surface as the same CURLE_WRITE_ERROR, so the flags are checked
  // before the general cases. Status and headers are valid in both, so the caller gets an answer
  // with a body error.
  if (exchange.overflow) {
    exchange.response.body_overflow = true;
    exchange.response.body_error =
        "corpo della risposta oltre " + std::to_string(request.max_body) + " byte";
    return std::move(exchange.response);
  }
  if (exchange.sink_refused) {
    exchange.response.body_error = "corpo della risposta non conservato";
    return std::move(exchange.response);
  }
  // The headers were complete when the transfer broke, so the status still counts; the body holds
  // what arrived until then.
  if (exchange.headers_done && status > 0) {
    exchange.response.body_error = std::move(message);
    return std::move(exchange.response);
  }
  // `connect_code` carries the proxy's status for CONNECT, such as 407, which is separate from the
  // status of the server.
  return std::unexpected(TransportError{.curl_code = static_cast<int>(rc),
                                        .os_errno = static_cast<int>(os_errno),
                                        .connect_code = connect_code,
                                        .request_sent = pretransfer > 0,
                                        .message = std::move(message)});
}

// Only the proxy URI is checked, by its form and without connecting to it; callers must test the
// result for null.
std::shared_ptr<Agent> make_agent(AgentConfig config) {
  if (config.proxy_uri) {
    const auto proxy = parse_url(*config.proxy_uri);
    if (!proxy || (proxy->scheme != "http" && proxy->scheme != "https") || proxy->host.empty()) {
      return nullptr;
    }
  }
  return std::make_shared<Agent>(std::move(config));
}

std::shared_ptr<Agent> agent(const ClientOptions& options,
                             const std::optional<std::string>& proxy_uri) {
  return make_agent(AgentConfig{.options = options, .proxy_uri = proxy_uri});
}

}  // namespace corvessa::http
