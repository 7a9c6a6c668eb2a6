#pragma once

#include <string>
#include <string_view>

#include "http/testing/loopback_server.h"
#include "http/testing/token_gate.h"

namespace corvessa::service::testing {

// An archive on a plain-http loopback server for the sign-in functions: its
// API at "/archivio/api/sync/v1" behind a `TokenGate`, with a readable
// account. The sign-in clients may speak plain http to it while it lives.
struct SignInServer {
  static constexpr std::string_view kApiPath = "/archivio/api/sync/v1";

  SignInServer();
  ~SignInServer();
  SignInServer(const SignInServer&) = delete;
  SignInServer& operator=(const SignInServer&) = delete;

  // The archive's address, "http://127.0.0.1:port/archivio".
  std::string url() const;
  // A sign-in answer with the gate's current tokens and device "dev-7".
  std::string tokens_json() const;
  // Answers "server-info" with this minimum client version.
  void serve_server_info(std::string_view min_client_version);
  // The requests that reached the API path plus `path`.
  std::vector<http::testing::ReceivedRequest> requests_to(std::string_view path) const;

  http::testing::LoopbackServer server;
  http::testing::TokenGate gate{server, std::string(kApiPath)};
};

// The account the server reports.
inline constexpr std::string_view kAccountJson =
    R"({"user_id":"u1","email":"anna@example.it","display_name":"Anna",)"
    R"("sync_enabled":true,"root_id":"r1","quota":{"used":10,"total":100},)"
    R"("device":{"id":"dev-7","name":"pc"}})";

}  // namespace corvessa::service::testing
