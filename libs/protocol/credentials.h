#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "protocol/secret.h"

namespace corvessa::protocol {

struct TokenPair;

// The credentials of the account signed in on this device, kept in the
// keyring as the compact text of `to_json`.
struct StoredCredentials {
  // The server address as the sign-in code gave it.
  std::string server_url;
  // Empty while a browser sign-in has not read the account yet.
  std::string account_email;
  // The device id the server returned with the tokens.
  std::string device_id;
  Secret refresh_token;
  std::optional<Secret> access_token;

  static constexpr std::array<std::string_view, 5> kKeys{"server_url", "account_email", "device_id",
                                                         "refresh_token", "access_token"};

  // Keys in declaration order; an absent access token is written as null.
  base::json::Value to_json() const;
  static std::expected<StoredCredentials, base::json::Error> from_json(const base::json::Value& v);

  // The credentials of a fresh sign-in: the pair's device id and both tokens.
  static StoredCredentials from_tokens(std::string server_url, std::string account_email,
                                       const TokenPair& tokens);

  friend bool operator==(const StoredCredentials&, const StoredCredentials&) = default;
};

}  // namespace corvessa::protocol
