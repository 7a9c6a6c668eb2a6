/*
 * Sends the requests made before or without an access token, and finds out whether an address
 * holds a usable archive. API calls pass through `call`, which builds the URL, and then `send`,
 * which paces, picks the route and reports failures back to the routing; `get_raw` enters at
 * `send` with a full URL. `send` hands back any HTTP status as a response, so judging it is left
 * to `ok_json` for the typed calls and to `probe_server_info` for the probe.
 */
#include "http/auth.h"

#include <thread>

#include "base/json/read.h"
#include "http/address.h"
#include "http/answers.h"
#include "http/transport.h"
#include "http/url.h"

namespace corvessa::http {
namespace {

using protocol::ClientError;
using protocol::ErrorCode;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kApiPath = "/api/sync/v1";

// The web site's start page of an API base.
std::optional<std::string> start_page(const std::string& api_base) {
  const auto url = parse_url(api_base);
  if (!url) return std::nullopt;
  // A view into `url`, which must stay alive until the result is built. The suffix is stripped as
  // often as it repeats: "/archive/api/sync/v1" leaves "/archive", and "/api/sync/v1" leaves
  // nothing, which becomes "/".
  std::string_view path = url->path;
  while (path.ends_with(kApiPath)) path.remove_suffix(kApiPath.size());
  return url->origin() + (path.empty() ? std::string("/") : std::string(path));
}

}  // namespace

std::expected<std::unique_ptr<HttpAuth>, ClientError> HttpAuth::create(std::string_view address,
                                                                       ClientOptions options) {
  // Reads the options before they are moved into the new client below, so the order matters.
  auto base = http::api_base(address, options);
  if (!base) return std::unexpected(std::move(base.error()));
  // The constructor is private, which `std::make_unique` could not reach.
  return std::unique_ptr<HttpAuth>(new HttpAuth(std::move(*base), std::move(options)));
}

// `routing_` is built from the two members before it, so they must stay declared ahead of it in
// the class. The lambda holds its own copy of the options and does not refer to this object.
HttpAuth::HttpAuth(std::string api_base, ClientOptions options)
    : api_base_(std::move(api_base)),
      options_(std::move(options)),
      routing_(api_base_, options_.proxy,
               [options = options_](const std::optional<std::string>& proxy) {
                 return agent(options, proxy);
               }) {}

void HttpAuth::pace() {
  if (options_.min_interval <= std::chrono::milliseconds(0)) return;
  // Held across the sleep, so that paced requests start one after another.
  std::lock_guard lock(pace_mutex_);
  // The first request has no predecessor and does not wait.
  if (last_request_) {
    const auto due = *last_request_ + options_.min_interval;
    if (SteadyClock::now() < due) std::this_thread::sleep_until(due);
  }
  // Taken after the sleep, so the next interval counts from the real start. With 200 ms between
  // requests and the last at 1000, a call at 1050 sleeps until 1200, and one queued behind it
  // until at least 1400.
  last_request_ = SteadyClock::now();
}

std::expected<Response, ClientError> HttpAuth::send(std::string method, std::string url,
                                                    std::optional<std::string> body,
                                                    std::size_t max_body) {
  // Waiting comes first, so the route is read after the sleep and not before it.
  pace();
  // The generation belongs to this agent and goes back with a failure, so both must come from the
  // same `current()` call.
  auto [route_agent, generation] = routing_.current();
  Request request{
      .method = std::move(method),
      .url = std::move(url),
      .headers = {{"Accept", "application/json"},
                  {"Accept-Language", options_.accept_language},
                  {"X-Client-Version", options_.client_version}},
      .body = std::move(body),
      .max_body = max_body,
  };
  if (request.body) request.headers.emplace_back("Content-Type", "application/json");
  auto response = route_agent->send(std::move(request));
  // Reached when no response came at all; an error status such as 500 is not a failure here and
  // does not touch the routing.
  if (!response) {
    routing_.report_failure(generation, response.error());
    return std::unexpected(transport(response.error()));
  }
  return std::move(*response);
}

std::expected<Response, ClientError> HttpAuth::call(std::string method,
                                                    std::vector<std::string> segments,
                                                    std::optional<std::string> body) {
  // A URL that cannot be built ends the call before `send`, so it uses up no pacing interval.
  auto url = endpoint(api_base_, segments);
  if (!url) return std::unexpected(std::move(url.error()));
  return send(std::move(method), std::move(*url), std::move(body), kJsonBodyLimit);
}

std::expected<protocol::ServerInfo, ClientError> HttpAuth::server_info() {
  auto response = call("GET", {"server-info"}, std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::ServerInfo>(*response);
}

std::expected<protocol::LoginResponse, ClientError> HttpAuth::login(
    const protocol::LoginRequest& request) {
  auto response = call("POST", {"auth", "login"}, protocol::request_body(request));
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::LoginResponse>(*response);
}

std::expected<protocol::TokenPair, ClientError> HttpAuth::verify_two_factor(
    const protocol::TwoFactorRequest& request) {
  auto response = call("POST", {"auth", "2fa"}, protocol::request_body(request));
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::TokenPair>(*response);
}

std::expected<protocol::TokenPair, ClientError> HttpAuth::refresh(
    const protocol::RefreshRequest& request) {
  auto response = call("POST", {"auth", "refresh"}, protocol::request_body(request));
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::TokenPair>(*response);
}

std::expected<protocol::TokenPair, ClientError> HttpAuth::exchange_browser_login(
    const protocol::BrowserLoginExchange& request) {
  auto response = call("POST", {"auth", "exchange"}, protocol::request_body(request));
  if (!response) return std::unexpected(std::move(response.error()));
  // Read as a generic value first, so that two shapes can be tried on it without parsing the text
  // again.
  auto value = ok_json<base::json::Value>(*response);
  if (!value) return std::unexpected(std::move(value.error()));
  // A sign-in answer without tokens falls through to the plain reading, whose fault is then the
  // one reported.
  if (auto login = base::json::read<protocol::LoginResponse>(*value)) {
    if (const protocol::TokenPair* tokens = login->tokens()) return *tokens;
  }
  auto tokens = base::json::read<protocol::TokenPair>(*value);
  if (!tokens) return std::unexpected(ClientError::protocol("json: " + tokens.error().message));
  return std::move(*tokens);
}

std::expected<RawAnswer, ClientError> HttpAuth::get_raw(const std::string& url) {
  auto response = send("GET", url, std::nullopt, kRawBodyLimit);
  if (!response) return std::unexpected(std::move(response.error()));
  RawAnswer answer{.status = response->status};
  // An unread body leaves the text empty but keeps the status, so the caller still gets an answer
  // instead of an error.
  if (!response->body_error) answer.body = std::move(response->body);
  return answer;
}

std::expected<protocol::ServerInfo, ProbeError> HttpAuth::probe_server_info() {
  auto info_url = endpoint(api_base_, {"server-info"});
  if (!info_url) return std::unexpected(ProbeError::client(std::move(info_url.error())));
  auto answer = get_raw(*info_url);
  if (!answer) return std::unexpected(ProbeError::client(std::move(answer.error())));
  const std::uint16_t status = answer->status;
  if (status == 403) {
    ClientError error = api_error_from(status, answer->body);
    const protocol::ApiError* api = error.api_error();
    // A 403 with a specific code, such as `kIpNotAllowed`, keeps its full error; a general or
    // unknown one becomes the kind `kForbidden`. `api` points into `error`, so it is used before
    // the move below.
    if (api != nullptr &&
        (api->code == ErrorCode::kForbidden || api->code == ErrorCode::kUnknown)) {
      return std::unexpected(ProbeError::of(ProbeError::Kind::kForbidden));
    }
    return std::unexpected(ProbeError::client(std::move(error)));
  }
  // Too old a client, too many requests and server faults say nothing about what lives at the
  // address, so they are reported as they are and not classified.
  if (status == 426 || status == 429 || status >= 500) {
    return std::unexpected(ProbeError::client(api_error_from(status, answer->body)));
  }
  auto verdict = probe::classify(status, answer->body);
  // Just the "not an archive" verdict is worth a second look; a success or another fault is
  // returned at once.
  if (verdict || verdict.error().kind != ProbeError::Kind::kNotArchivio) return verdict;
  const auto page = start_page(api_base_);
  if (!page) return verdict;
  auto site = get_raw(*page);
  // If the start page cannot be fetched or does not look right, the first verdict stands. Its
  // status is not checked, just its body.
  if (site && probe::looks_like_archivio(site->body)) {
    return std::unexpected(ProbeError::of(ProbeError::Kind::kNotSupported));
  }
  return verdict;
}

}  // namespace corvessa::http
