#include "http/testing/signed_in_client.h"

#include <cstdlib>

namespace corvessa::http::testing {

using namespace std::chrono_literals;

ClientOptions loopback_options() {
  ClientOptions options = ClientOptions::make("1.2.3", "Linux 6.1", "it-IT");
  options.allow_loopback_http = true;
  options.timeout = 5s;
  return options;
}

SignedInClient::SignedInClient(ClientOptions options)
    : store(std::make_shared<ScriptedTokenStore>(
          protocol::StoredCredentials{.server_url = server.url("/archivio"),
                                      .account_email = "anna@example.it",
                                      .device_id = "dev-0",
                                      .refresh_token = protocol::Secret(gate.refresh_token()),
                                      .access_token = protocol::Secret(gate.access_token())})) {
  auto made = HttpSync::create(server.url("/archivio/"), std::move(options), store);
  if (!made) std::abort();
  client = std::move(*made);
}

}  // namespace corvessa::http::testing
