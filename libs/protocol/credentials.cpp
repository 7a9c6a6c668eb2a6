#include "protocol/credentials.h"

#include <utility>

#include "protocol/session.h"

namespace corvessa::protocol {

using base::json::Object;
using base::json::to_value;
using base::json::Value;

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
