#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/client_options.h"
#include "http/http_sync.h"
#include "http/testing/loopback_server.h"
#include "http/testing/scripted_token_store.h"
#include "http/testing/token_gate.h"

namespace corvessa::http::testing {

// Options for a client of a plain-http loopback server, with a short
// time-out so that a hung test fails quickly.
ClientOptions loopback_options();

// A token store signed in to `address` as the tests' usual account.
std::shared_ptr<ScriptedTokenStore> signed_in_store(std::string address,
                                                    std::string refresh_token = "r",
                                                    std::string access_token = "a");

// A signed-in personal client in front of a loopback server whose API, at
// `kApiPath`, sits behind a `TokenGate`.
struct SignedInClient {
  static constexpr std::string_view kApiPath = "/archivio/api/sync/v1";

  explicit SignedInClient(ClientOptions options = loopback_options());

  std::vector<ReceivedRequest> requests() const { return server.requests(); }

  LoopbackServer server;
  TokenGate gate{server, std::string(kApiPath)};
  std::shared_ptr<ScriptedTokenStore> store;
  std::unique_ptr<HttpSync> client;
};

}  // namespace corvessa::http::testing
