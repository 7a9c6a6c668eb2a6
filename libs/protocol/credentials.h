#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "protocol/secret.h"

namespace corvessa::protocol {

namespace json = base::json;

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

  // Written with the keys in declaration order, an absent access token as null.
  static constexpr std::string_view kName = "StoredCredentials";
  static constexpr auto kFields =
      json::fields(json::required(&StoredCredentials::server_url, "server_url"),
                   json::required(&StoredCredentials::account_email, "account_email"),
                   json::required(&StoredCredentials::device_id, "device_id"),
                   json::required(&StoredCredentials::refresh_token, "refresh_token"),
                   json::optional(&StoredCredentials::access_token, "access_token"));

  // The credentials of a fresh sign-in: the pair's device id and both tokens.
  static StoredCredentials from_tokens(std::string server_url, std::string account_email,
                                       const TokenPair& tokens);

  friend bool operator==(const StoredCredentials&, const StoredCredentials&) = default;
};

}  // namespace corvessa::protocol
