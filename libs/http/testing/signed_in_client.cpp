/*
 * Tests get a client that is already signed in: the fixture joins a loopback server, a token gate,
 * a store and the client. The store starts with the gate's current tokens, so guarded requests
 * pass without a renewal first.
 */
#include "http/testing/signed_in_client.h"

#include <cstdlib>
#include <utility>

namespace corvessa::http::testing {

using namespace std::chrono_literals;

ClientOptions loopback_options() {
  ClientOptions options = ClientOptions::make("1.2.3", "Linux 6.1", "it-IT");
  options.allow_loopback_http = true;
  options.timeout = 5s;
  return options;
}

std::shared_ptr<ScriptedTokenStore> signed_in_store(std::string address, std::string refresh_token,
                                                    std::string access_token) {
  return std::make_shared<ScriptedTokenStore>(
      protocol::StoredCredentials{.server_url = std::move(address),
                                  .account_email = "anna@example.it",
                                  .device_id = "dev-0",
                                  .refresh_token = protocol::Secret(std::move(refresh_token)),
                                  .access_token = protocol::Secret(std::move(access_token))});
}

// The store's initialiser calls `server` and `gate`, so both must stay declared before `store` in
// the struct.
SignedInClient::SignedInClient(ClientOptions options)
    : store(signed_in_store(server.url("/archivio"), gate.refresh_token(), gate.access_token())) {
  auto made = HttpSync::create(server.url("/archivio/"), std::move(options), store);
  // Ends the test program here rather than leaving `client` null for a test to dereference.
  if (!made) std::abort();
  client = std::move(*made);
}

}  // namespace corvessa::http::testing
