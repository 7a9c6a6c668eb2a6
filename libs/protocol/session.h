#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "protocol/secret.h"

namespace corvessa::protocol {

enum class OsKind { kWindows, kMacos, kLinux };

enum class TwoFactorMethod { kTotp, kRecoveryCode };

}  // namespace corvessa::protocol

namespace corvessa::base::json {

template <>
struct EnumTraits<protocol::OsKind> {
  static constexpr std::array<std::string_view, 3> names{"windows", "macos", "linux"};
};

template <>
struct EnumTraits<protocol::TwoFactorMethod> {
  static constexpr std::array<std::string_view, 2> names{"totp", "recovery_code"};
};

}  // namespace corvessa::base::json

namespace corvessa::protocol {

// This installation, as described to the server at sign-in.
struct DeviceInfo {
  std::string device_id;
  std::string name;
  OsKind os = OsKind::kLinux;
  std::string os_version;
  std::string client_version;

  base::json::Value to_json() const;

  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// Password sign-in.
struct LoginRequest {
  std::string email;
  Secret password;
  DeviceInfo device;

  base::json::Value to_json() const;
};

// The answer to a second-factor challenge.
struct TwoFactorRequest {
  std::string challenge_id;
  TwoFactorMethod method = TwoFactorMethod::kTotp;
  Secret code;

  base::json::Value to_json() const;
};

// Completion of a sign-in made in the system browser.
struct BrowserLoginExchange {
  Secret code;
  Secret code_verifier;
  std::string device_name;
  // Left out of the body entirely when absent.
  std::optional<DeviceInfo> device;

  base::json::Value to_json() const;
};

// Renewal of the access token.
struct RefreshRequest {
  Secret refresh_token;

  base::json::Value to_json() const;
};

// The body of a request: pretty-printed, members in declaration order.
template <class Request>
std::string request_body(const Request& request) {
  return base::json::write_pretty(request.to_json());
}

struct TokenPair {
  Secret access_token;
  std::uint64_t access_expires_in_s = 0;
  Secret refresh_token;
  // The id to store with the credentials (not the one sent in `DeviceInfo`).
  std::string device_id;
  std::optional<std::uint64_t> refresh_expires_in_s;

  static constexpr std::array<std::string_view, 5> kKeys{
      "access_token", "access_expires_in_s", "refresh_token", "device_id", "refresh_expires_in_s"};

  static std::expected<TokenPair, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const TokenPair&, const TokenPair&) = default;
};

struct TwoFactorChallenge {
  std::string challenge_id;
  // In the server's order, duplicates kept; may be empty.
  std::vector<TwoFactorMethod> methods;
  std::uint64_t expires_in_s = 0;

  static constexpr std::array<std::string_view, 3> kKeys{"challenge_id", "methods", "expires_in_s"};

  static std::expected<TwoFactorChallenge, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const TwoFactorChallenge&, const TwoFactorChallenge&) = default;
};

// The answer to a password sign-in: tokens, or a second-factor challenge.
// Told apart by the key "result", which may stand anywhere in the object; in
// the array form the first element is the tag.
struct LoginResponse {
  enum class Kind { kTokens, kTwoFactorRequired };

  std::variant<TokenPair, TwoFactorChallenge> value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  const TokenPair* tokens() const { return std::get_if<TokenPair>(&value); }
  const TwoFactorChallenge* challenge() const { return std::get_if<TwoFactorChallenge>(&value); }

  static std::expected<LoginResponse, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const LoginResponse&, const LoginResponse&) = default;
};

}  // namespace corvessa::protocol
