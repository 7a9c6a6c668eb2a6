/*
 * Ends an account's session in two halves that do not depend on each other: the server is asked to
 * sign out within a time limit, and the local traces are deleted. For a running service the halves
 * are separate calls, and sign_out_result turns the server's half into the final result.
 * logout_offline does the whole sequence itself, with an HTTP client made for the purpose. A
 * server error is therefore reported only after the local state is gone.
 */
#include "service/logout.h"

#include <fmt/format.h>

#include <utility>

#include "service/account/logo_cache.h"
#include "service/account/unlink_markers.h"
#include "service/call_within.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"

namespace corvessa::service {
namespace {

// What both sign-outs delete once the credentials are gone.
void delete_local_state(const std::string& data_dir, const std::string& server_url,
                        const std::string& email, const std::optional<std::string>& local_root) {
  account::forget_account(data_dir, server_url, email);
  // Without a local root there is no folder to clean, so its markers stay.
  if (local_root) account::unlink_markers(*local_root);
  account::logo::clear(data_dir);
}

}  // namespace

std::optional<std::expected<void, ServiceError>> server_sign_out(
    std::shared_ptr<protocol::SyncApi> api, std::chrono::milliseconds timeout) {
  // The closure holds its own share of the API object, because the call can go on after
  // call_within has given up waiting.
  return call_within(timeout, [api = std::move(api)]() -> std::expected<void, ServiceError> {
    if (auto done = api->logout(); !done) {
      return std::unexpected(ServiceError::from(std::move(done.error())));
    }
    return {};
  });
}

void sign_out_locally(LocalSignOut parts) {
  // An engine given up on may still be running: it sends nothing more.
  if (parts.http) parts.http->close();
  parts.state_dir.reset();
  delete_local_state(parts.data_dir, parts.server_url, parts.email, parts.local_root);
  logfile::info(fmt::format("disconnessione: credenziali e stato locale dell'account eliminati{}",
                            parts.engine_late ? " (motore fermato in ritardo)" : ""));
}

// None also covers a call that threw, since call_within gives none for that too.
std::expected<void, ServiceError> sign_out_result(
    std::optional<std::expected<void, ServiceError>> answer) {
  // No answer in time counts as done: the local sign-out is what matters.
  if (!answer) return {};
  return std::move(*answer);
}

std::expected<void, ServiceError> logout_offline(const std::string& server_url,
                                                 const std::optional<protocol::DeviceInfo>& device,
                                                 std::shared_ptr<protocol::TokenStore> store,
                                                 const std::string& data_dir,
                                                 const std::string& email,
                                                 const std::optional<std::string>& local_root,
                                                 std::chrono::milliseconds server_timeout) {
  logfile::info("disconnessione (servizio fermo): richiesta");
  // Everything is captured by value: after a timeout the work may still be running when this
  // function's reference parameters are gone.
  auto answer = call_within(
      server_timeout, [server_url, device, store]() -> std::expected<void, ServiceError> {
        auto client = http::HttpSync::create(server_url, signin::client_options(device), store);
        if (!client) return std::unexpected(ServiceError::from(std::move(client.error())));
        if (auto done = (*client)->logout(); !done) {
          return std::unexpected(ServiceError::from(std::move(done.error())));
        }
        return {};
      });
  // Clearing waits for the answer or the limit, because the sign-out above works with the
  // credentials in this store.
  store->clear();
  delete_local_state(data_dir, server_url, email, local_root);
  logfile::info("disconnessione (servizio fermo): credenziali e stato locale eliminati");
  return sign_out_result(std::move(answer));
}

}  // namespace corvessa::service
