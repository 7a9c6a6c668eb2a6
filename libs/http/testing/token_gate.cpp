/*
 * The server side of token renewal is played here: guarded handlers let through only requests with
 * the current access token, and the refresh endpoint trades the current refresh token for a new
 * pair. Tokens, counters, scripted refusals and the hook share one mutex, as handlers and the test
 * both use them. The registered handlers capture `this`, so the gate must be alive whenever one
 * runs.
 */
#include "http/testing/token_gate.h"

#include "base/json/parse.h"

namespace corvessa::http::testing {

// The tokens are built from the member `prefix_`, as the parameter has been moved from; `prefix_`
// must therefore be declared before them.
TokenGate::TokenGate(LoopbackServer& server, std::string api_path, std::string prefix)
    : server_(server),
      api_path_(std::move(api_path)),
      prefix_(std::move(prefix)),
      access_(prefix_ + "-access-0"),
      refresh_(prefix_ + "-refresh-0") {
  server_.on("POST", api_path_ + "/auth/refresh",
             [this](const httplib::Request& request, httplib::Response& response) {
               refresh(request, response);
             });
}

LoopbackServer::Handler TokenGate::guarded(LoopbackServer::Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& request,
                                              httplib::Response& response) {
    // The token is read at each request, so `expire` and renewals also affect handlers registered
    // earlier. A missing header compares as empty and is refused.
    if (request.get_header_value("Authorization") != "Bearer " + access_token()) {
      response.status = 401;
      response.set_content(R"({"error":{"code":"token_expired","message":"scaduto"}})",
                           "application/json");
      return;
    }
    handler(request, response);
  };
}

void TokenGate::serve(std::string method, const std::string& path,
                      LoopbackServer::Handler handler) {
  server_.on(std::move(method), api_path_ + path, guarded(std::move(handler)));
}

void TokenGate::serve_prefix(std::string method, const std::string& prefix,
                             LoopbackServer::Handler handler) {
  server_.on_prefix(std::move(method), api_path_ + prefix, guarded(std::move(handler)));
}

void TokenGate::serve(std::string method, const std::string& path, int status, std::string body,
                      std::vector<std::pair<std::string, std::string>> headers) {
  serve(std::move(method), path, [=](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    for (const auto& [name, value] : headers) response.set_header(name, value);
    response.set_content(body, "application/json");
  });
}

std::string TokenGate::access_token() const {
  std::lock_guard lock(mutex_);
  return access_;
}

std::string TokenGate::refresh_token() const {
  std::lock_guard lock(mutex_);
  return refresh_;
}

void TokenGate::set_refresh_token(std::string token) {
  std::lock_guard lock(mutex_);
  refresh_ = std::move(token);
}

void TokenGate::expire() {
  std::lock_guard lock(mutex_);
  // The refresh token stays valid, so a client refused with 401 can still renew, which replaces
  // this value.
  access_ = prefix_ + "-expired";
}

int TokenGate::renewals() const {
  std::lock_guard lock(mutex_);
  return renewals_;
}

void TokenGate::refuse_refresh(int status, std::string body, int times) {
  std::lock_guard lock(mutex_);
  refusal_status_ = status;
  refusal_body_ = std::move(body);
  refusals_left_ = times;
}

void TokenGate::on_refresh(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void TokenGate::refresh(const httplib::Request& request, httplib::Response& response) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    // Counted before the outcome is known, so refused attempts are included.
    ++renewals_;
    hook = hook_;
  }
  // Runs on a copy with the mutex free, so the hook may call the gate's own methods, such as
  // `set_refresh_token`, without deadlock. The checks below then see what it changed.
  if (hook) hook();
  std::lock_guard lock(mutex_);
  // Scripted refusals come before the token check: with status 503 and `times` 2, two attempts get
  // 503 whatever they send, and the third is judged by its token.
  if (refusals_left_ > 0) {
    --refusals_left_;
    response.status = refusal_status_;
    response.set_content(refusal_body_, "application/json");
    return;
  }
  const auto body = base::json::parse(request.body);
  const base::json::Value* sent = body ? body->find("refresh_token") : nullptr;
  if (sent == nullptr || sent->as_string() == nullptr || *sent->as_string() != refresh_) {
    response.status = 401;
    response.set_content(R"({"error":{"code":"invalid_refresh_token","message":"rifiutato"}})",
                         "application/json");
    return;
  }
  // Both tokens change together. The first renewal issues "-access-1" and "-refresh-1", after
  // which "-refresh-0" is answered with 401.
  ++issued_;
  access_ = prefix_ + "-access-" + std::to_string(issued_);
  refresh_ = prefix_ + "-refresh-" + std::to_string(issued_);
  // Tokens are spliced in unescaped, so `prefix_` must not contain characters that JSON strings
  // have to escape.
  response.set_content(R"({"access_token":")" + access_ +
                           R"(","access_expires_in_s":3600,"refresh_token":")" + refresh_ +
                           R"(","device_id":"dev-)" + std::to_string(issued_) + R"("})",
                       "application/json");
}

}  // namespace corvessa::http::testing
