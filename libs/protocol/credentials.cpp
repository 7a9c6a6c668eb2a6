#include "protocol/credentials.h"

#include <utility>

#include "protocol/session.h"

namespace corvessa::protocol {

using base::json::Object;
using base::json::to_value;
using base::json::Value;

Value StoredCredentials::to_json() const {
  return Object{
      {"server_url", server_url},
      {"account_email", account_email},
      {"device_id", device_id},
      {"refresh_token", to_value(refresh_token)},
      {"access_token", to_value(access_token)},
  };
}

std::expected<StoredCredentials, base::json::Error> StoredCredentials::from_json(const Value& v) {
  base::json::RecordReader r(v, "StoredCredentials", kKeys);
  StoredCredentials credentials{
      .server_url = r.required<std::string>("server_url"),
      .account_email = r.required<std::string>("account_email"),
      .device_id = r.required<std::string>("device_id"),
      .refresh_token = r.required<Secret>("refresh_token"),
      .access_token = r.optional<Secret>("access_token"),
  };
  return r.finish(std::move(credentials));
}

StoredCredentials StoredCredentials::from_tokens(std::string server_url, std::string account_email,
                                                 const TokenPair& tokens) {
  return {
      .server_url = std::move(server_url),
      .account_email = std::move(account_email),
      .device_id = tokens.device_id,
      .refresh_token = tokens.refresh_token,
      .access_token = tokens.access_token,
  };
}

}  // namespace corvessa::protocol
