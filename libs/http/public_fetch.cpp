#include "http/public_fetch.h"

#include "http/agent.h"
#include "http/answers.h"
#include "http/routing.h"
#include "http/transport.h"
#include "http/url.h"

namespace corvessa::http {

using protocol::ClientError;

namespace {

// The answer to a GET of `url`, its status 200 or 404.
std::expected<Response, ClientError> get_public(std::string_view url, const ClientOptions& options,
                                                std::size_t limit,
                                                std::function<bool(std::string_view)> sink) {
  const auto parsed = parse_url(url);
  if (!parsed) return std::unexpected(ClientError::protocol("indirizzo non valido"));
  const bool loopback_http = parsed->scheme == "http" && options.allow_loopback_http &&
                             (parsed->host == "127.0.0.1" || parsed->host == "localhost");
  if (parsed->scheme != "https" && !loopback_http) {
    return std::unexpected(ClientError::protocol("insecure: serve https"));
  }
  const std::string target(url);
  Routing routing(target, options.proxy, [options](const std::optional<std::string>& proxy) {
    return agent(options, proxy);
  });
  auto [route_agent, generation] = routing.current();
  auto response =
      route_agent->send({.url = target, .max_body = limit, .body_sink = std::move(sink)});
  if (!response) {
    routing.report_failure(generation, response.error());
    return std::unexpected(transport(response.error()));
  }
  if (response->status == 404) return std::move(*response);
  if (response->status != 200) {
    return std::unexpected(
        ClientError::network("HTTP " + std::to_string(response->status) + " da " + target));
  }
  if (response->body_error) return std::unexpected(ClientError::network(*response->body_error));
  return std::move(*response);
}

}  // namespace

std::expected<std::optional<std::string>, ClientError> fetch_public(std::string_view url,
                                                                    const ClientOptions& options,
                                                                    std::size_t limit) {
  auto response = get_public(url, options, limit, nullptr);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status == 404) return std::nullopt;
  return std::move(response->body);
}

std::expected<bool, ClientError> fetch_public_to(std::string_view url, const ClientOptions& options,
                                                 std::size_t limit,
                                                 std::function<bool(std::string_view)> sink) {
  auto response = get_public(url, options, limit, std::move(sink));
  if (!response) return std::unexpected(std::move(response.error()));
  return response->status != 404;
}

std::optional<std::string> proxy_url_for(std::string_view url, const ClientOptions& options) {
  if (!parse_url(url)) return std::nullopt;
  const Resolution resolution = ProxyResolver(options.proxy).resolve(std::string(url));
  for (const ProxyEntry& entry : resolution.entries) {
    if (std::holds_alternative<DirectRoute>(entry)) return std::nullopt;
    if (const auto* server = std::get_if<ProxyServer>(&entry)) return proxy_uri(*server);
  }
  return std::nullopt;
}

}  // namespace corvessa::http
