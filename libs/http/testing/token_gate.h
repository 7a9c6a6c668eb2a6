#pragma once

#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/testing/loopback_server.h"

namespace corvessa::http::testing {

// Puts a loopback server's API behind bearer tokens as the archive does:
// requests with any but the current access token are refused with 401
// "token_expired", and "auth/refresh" trades the current refresh token for a
// new pair ("<prefix>-access-N", "<prefix>-refresh-N"), counting requests.
class TokenGate {
 public:
  // `api_path` is the API base's path, such as "/archivio/api/sync/v1".
  TokenGate(LoopbackServer& server, std::string api_path, std::string prefix = "tok");

  // Answers `method` on the API path plus `path` for a current token.
  void serve(std::string method, const std::string& path, LoopbackServer::Handler handler);
  void serve(std::string method, const std::string& path, int status, std::string body,
             std::vector<std::pair<std::string, std::string>> headers = {});
  // The same for every path below the API path plus `prefix`.
  void serve_prefix(std::string method, const std::string& prefix, LoopbackServer::Handler handler);

  std::string access_token() const;
  std::string refresh_token() const;
  // The refresh token the server accepts from now on.
  void set_refresh_token(std::string token);
  // The access token in use is refused from now on.
  void expire();
  // Refresh requests received, answered or refused.
  int renewals() const;
  // The next `times` refresh requests get this answer instead of tokens.
  void refuse_refresh(int status, std::string body, int times = INT_MAX);
  // Runs at every refresh request before it is answered.
  void on_refresh(std::function<void()> hook);

 private:
  void refresh(const httplib::Request& request, httplib::Response& response);
  LoopbackServer::Handler guarded(LoopbackServer::Handler handler);

  LoopbackServer& server_;
  const std::string api_path_;
  const std::string prefix_;
  mutable std::mutex mutex_;
  int issued_ = 0;
  int renewals_ = 0;
  std::string access_;
  std::string refresh_;
  int refusals_left_ = 0;
  int refusal_status_ = 0;
  std::string refusal_body_;
  std::function<void()> hook_;
};

}  // namespace corvessa::http::testing
