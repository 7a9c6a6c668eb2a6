/*
 * Sets up the HTTP answers for a one-account archive: a fixed server description, a password
 * sign-in and a sign-out. A sign-in with the right e-mail and password gets the gate's current
 * tokens; others get a 401 and are counted. The handlers capture this and share the two counters
 * with the getters under mutex_.
 */
#include "service/testing/loopback_archive.h"

#include <fmt/format.h>

#include <utility>

#include "base/json/json.h"

namespace corvessa::service::testing {
namespace {

// Trash and device wipe offered; the password is the one way in.
constexpr std::string_view kServerInfo =
    R"({"api_version":"1","server_version":"1.25.0","min_client_version":"1.0.0",)"
    R"("features":["tus","trash","device_wipe"],)"
    R"("auth_methods":[{"id":"pw","kind":"password","label":"Password"}],)"
    R"("upload":{"tus_endpoint":"/tus","max_chunk_size":1048576},)"
    R"("longpoll_max_wait_s":30,"tenant_name":"Archivio di prova",)"
    R"("trash":{"page_max":50,"restore_max_items":20}})";

// A missing key and a value that is not a string both give an empty string, so the caller needs no
// separate checks.
std::string text_at(const base::json::Value& body, std::string_view key) {
  const base::json::Value* value = body.find(key);
  const std::string* text = value != nullptr ? value->as_string() : nullptr;
  return text != nullptr ? *text : std::string();
}

}  // namespace

LoopbackArchive::LoopbackArchive(std::string email, std::string password)
    : email_(std::move(email)), password_(std::move(password)) {
  server.reply("GET", std::string(kApiPath) + "/server-info", 200, std::string(kServerInfo));
  // Registered on the server itself with the full path, since a client signing in has no token to
  // show yet.
  server.on(
      "POST", std::string(kApiPath) + "/auth/login",
      [this](const httplib::Request& request, httplib::Response& response) {
        auto body = base::json::parse(request.body);
        if (!body || text_at(*body, "email") != email_ || text_at(*body, "password") != password_) {
          std::lock_guard lock(mutex_);
          ++refused_;
          response.status = 401;
          response.set_content(
              R"({"error":{"code":"invalid_credentials","message":"Credenziali errate"}})",
              "application/json");
          return;
        }
        // Doubled braces are fmt's escape for literal ones; the two single pairs take the access
        // token and the refresh token, in that order.
        response.set_content(fmt::format(R"({{"result":"tokens","access_token":"{}",)"
                                         R"("access_expires_in_s":3600,"refresh_token":"{}",)"
                                         R"("device_id":"dev-1"}})",
                                         gate.access_token(), gate.refresh_token()),
                             "application/json");
      });
  // The path leaves out kApiPath, which the gate was given when it was built.
  gate.serve("POST", "/auth/logout", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    ++sign_outs_;
    response.status = 204;
  });
}

int LoopbackArchive::refused_sign_ins() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

int LoopbackArchive::sign_outs() const {
  std::lock_guard lock(mutex_);
  return sign_outs_;
}

}  // namespace corvessa::service::testing
