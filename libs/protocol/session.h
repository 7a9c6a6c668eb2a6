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

namespace json = base::json;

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

  static constexpr std::string_view kName = "DeviceInfo";
  static constexpr auto kFields =
      json::fields(json::required(&DeviceInfo::device_id, "device_id"),
                   json::required(&DeviceInfo::name, "name"), json::required(&DeviceInfo::os, "os"),
                   json::required(&DeviceInfo::os_version, "os_version"),
                   json::required(&DeviceInfo::client_version, "client_version"));

  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// Password sign-in.
struct LoginRequest {
  std::string email;
  Secret password;
  DeviceInfo device;

  static constexpr std::string_view kName = "LoginRequest";
  static constexpr auto kFields = json::fields(json::required(&LoginRequest::email, "email"),
                                               json::required(&LoginRequest::password, "password"),
                                               json::required(&LoginRequest::device, "device"));
};

// The answer to a second-factor challenge.
struct TwoFactorRequest {
  std::string challenge_id;
  TwoFactorMethod method = TwoFactorMethod::kTotp;
  Secret code;

  static constexpr std::string_view kName = "TwoFactorRequest";
  static constexpr auto kFields =
      json::fields(json::required(&TwoFactorRequest::challenge_id, "challenge_id"),
                   json::required(&TwoFactorRequest::method, "method"),
                   json::required(&TwoFactorRequest::code, "code"));
};

// Completion of a sign-in made in the system browser.
struct BrowserLoginExchange {
  Secret code;
  Secret code_verifier;
  std::string device_name;
  // Left out of the body entirely when absent.
  std::optional<DeviceInfo> device;

  static constexpr std::string_view kName = "BrowserLoginExchange";
  static constexpr auto kFields =
      json::fields(json::required(&BrowserLoginExchange::code, "code"),
                   json::required(&BrowserLoginExchange::code_verifier, "code_verifier"),
                   json::required(&BrowserLoginExchange::device_name, "device_name"),
                   json::optional(&BrowserLoginExchange::device, "device").omit_when(std::nullopt));
};

// Renewal of the access token.
struct RefreshRequest {
  Secret refresh_token;

  static constexpr std::string_view kName = "RefreshRequest";
  static constexpr auto kFields =
      json::fields(json::required(&RefreshRequest::refresh_token, "refresh_token"));
};

// The body of a request: pretty-printed, members in declaration order.
template <class Request>
std::string request_body(const Request& request) {
  return json::write_pretty(json::to_value(request));
}

struct TokenPair {
  Secret access_token;
  std::uint64_t access_expires_in_s = 0;
  Secret refresh_token;
  // The id to store with the credentials (not the one sent in `DeviceInfo`).
  std::string device_id;
  std::optional<std::uint64_t> refresh_expires_in_s;

  static constexpr std::string_view kName = "TokenPair";
  static constexpr auto kFields =
      json::fields(json::required(&TokenPair::access_token, "access_token"),
                   json::required(&TokenPair::access_expires_in_s, "access_expires_in_s"),
                   json::required(&TokenPair::refresh_token, "refresh_token"),
                   json::required(&TokenPair::device_id, "device_id"),
                   json::with_default(&TokenPair::refresh_expires_in_s, "refresh_expires_in_s"));

  friend bool operator==(const TokenPair&, const TokenPair&) = default;
};

struct TwoFactorChallenge {
  std::string challenge_id;
  // In the server's order, duplicates kept; may be empty.
  std::vector<TwoFactorMethod> methods;
  std::uint64_t expires_in_s = 0;

  static constexpr std::string_view kName = "TwoFactorChallenge";
  static constexpr auto kFields =
      json::fields(json::required(&TwoFactorChallenge::challenge_id, "challenge_id"),
                   json::required(&TwoFactorChallenge::methods, "methods"),
                   json::required(&TwoFactorChallenge::expires_in_s, "expires_in_s"));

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
