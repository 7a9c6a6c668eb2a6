#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/client_options.h"
#include "http/probe.h"
#include "http/request.h"
#include "http/routing.h"
#include "protocol/auth_api.h"

namespace corvessa::http {

// Raw fetches read at most this much; a longer body reads as empty.
inline constexpr std::size_t kRawBodyLimit = 2 * 1024 * 1024;

struct RawAnswer {
  std::uint16_t status = 0;
  std::string body;
};

// The client of the requests that need no access token, and what every
// client of one archive shares: its API base, its routing and its pacing.
class HttpAuth final : public protocol::AuthApi {
 public:
  // Fails with the address's error; sends nothing.
  static std::expected<std::unique_ptr<HttpAuth>, protocol::ClientError> create(
      std::string_view address, ClientOptions options);

  const std::string& api_base() const { return api_base_; }
  const ClientOptions& options() const { return options_; }
  Routing& routing() { return routing_; }

  // Waits until `min_interval` has passed since the start of the previous
  // request of this client.
  void pace();

  std::expected<protocol::ServerInfo, protocol::ClientError> server_info() override;
  std::expected<protocol::LoginResponse, protocol::ClientError> login(
      const protocol::LoginRequest& request) override;
  std::expected<protocol::TokenPair, protocol::ClientError> verify_two_factor(
      const protocol::TwoFactorRequest& request) override;
  std::expected<protocol::TokenPair, protocol::ClientError> refresh(
      const protocol::RefreshRequest& request) override;

  // The tokens of a browser sign-in, answered either as a sign-in answer or
  // as a plain token object.
  std::expected<protocol::TokenPair, protocol::ClientError> exchange_browser_login(
      const protocol::BrowserLoginExchange& request);

  // Any status; the body, at most 2 MiB, is empty when it could not be read
  // whole.
  std::expected<RawAnswer, protocol::ClientError> get_raw(const std::string& url);

  // Whether the address is an archive whose sync API this client can use.
  std::expected<protocol::ServerInfo, ProbeError> probe_server_info();

 private:
  HttpAuth(std::string api_base, ClientOptions options);

  std::expected<Response, protocol::ClientError> send(std::string method, std::string url,
                                                      std::optional<std::string> body,
                                                      std::size_t max_body);
  std::expected<Response, protocol::ClientError> call(std::string method,
                                                      std::vector<std::string> segments,
                                                      std::optional<std::string> body);

  const std::string api_base_;
  const ClientOptions options_;
  Routing routing_;
  std::mutex pace_mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_request_;
};

}  // namespace corvessa::http
