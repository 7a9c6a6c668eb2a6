#pragma once

#include <expected>

#include "protocol/error.h"
#include "protocol/server_info.h"
#include "protocol/session.h"

namespace corvessa::protocol {

// The server operations that need no signed-in account. Every call blocks
// until the server has answered.
class AuthApi {
 public:
  virtual ~AuthApi() = default;

  virtual std::expected<ServerInfo, ClientError> server_info() = 0;
  // Tokens, or a second-factor challenge to answer with `verify_two_factor`.
  virtual std::expected<LoginResponse, ClientError> login(const LoginRequest& request) = 0;
  virtual std::expected<TokenPair, ClientError> verify_two_factor(
      const TwoFactorRequest& request) = 0;
  virtual std::expected<TokenPair, ClientError> refresh(const RefreshRequest& request) = 0;
};

}  // namespace corvessa::protocol
