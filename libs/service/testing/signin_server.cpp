/*
 * Sets up a scripted archive that sign-in code can talk to on the loopback address. The
 * constructor switches plain http on and puts the account behind the gate; the destructor sets the
 * switch to false rather than to an earlier value.
 */
#include "service/testing/signin_server.h"

#include <fmt/format.h>

#include "service/signin/client_options.h"

namespace corvessa::service::testing {

SignInServer::SignInServer() {
  signin::set_loopback_http_allowed(true);
  gate.serve("GET", "/account", 200, std::string(kAccountJson));
}

SignInServer::~SignInServer() { signin::set_loopback_http_allowed(false); }

std::string SignInServer::url() const { return server.url("/archivio"); }

std::string SignInServer::tokens_json() const {
  // Doubled braces are `fmt` escapes for literal ones. The tokens are inserted without JSON
  // escaping.
  return fmt::format(R"({{"access_token":"{}","access_expires_in_s":3600,"refresh_token":"{}",)"
                     R"("device_id":"dev-7"}})",
                     gate.access_token(), gate.refresh_token());
}

void SignInServer::serve_server_info(std::string_view min_client_version) {
  // Registered on the server itself, so the path has to spell out `kApiPath`.
  server.reply("GET", std::string(kApiPath) + "/server-info", 200,
               fmt::format(R"({{"api_version":"1","server_version":"1.25.0",)"
                           R"("min_client_version":"{}","features":["tus"],)"
                           R"("auth_methods":[{{"id":"pw","kind":"password","label":"Password"}}],)"
                           R"("upload":{{"tus_endpoint":"/tus","max_chunk_size":1048576}},)"
                           R"("longpoll_max_wait_s":30,"tenant_name":"Studio Rossi"}})",
                           min_client_version));
}

std::vector<http::testing::ReceivedRequest> SignInServer::requests_to(std::string_view path) const {
  std::vector<http::testing::ReceivedRequest> out;
  for (auto& request : server.requests()) {
    // The whole path must match: "/account" does not find "/account/x".
    if (request.path == std::string(kApiPath) + std::string(path)) out.push_back(request);
  }
  return out;
}

}  // namespace corvessa::service::testing
