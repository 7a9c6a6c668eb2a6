#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "http/http_sync.h"
#include "protocol/session.h"
#include "protocol/sync_api.h"
#include "protocol/token_store.h"
#include "service/account/state_dir.h"
#include "service/service_error.h"

// Signing out: the server is told within a bound, and the account's local
// traces go whatever it answers. The user's documents stay.
namespace corvessa::service {

inline constexpr std::chrono::milliseconds kServerSignOutWait{10'000};

// The server's sign-out on `api`; none when it did not answer in time.
std::optional<std::expected<void, ServiceError>> server_sign_out(
    std::shared_ptr<protocol::SyncApi> api, std::chrono::milliseconds timeout = kServerSignOutWait);

// What a running service hands over once its engine has stopped (or was
// given up on).
struct LocalSignOut {
  // Absent when the service had no HTTP client.
  std::shared_ptr<http::HttpSync> http;
  // Released before the state folder goes.
  std::optional<account::StateDir> state_dir;
  std::string data_dir;
  std::string server_url;
  std::string email;
  std::optional<std::string> local_root;
  bool engine_late = false;
};

// Forgets the credentials, releases the lock, deletes the account's state,
// the folder's markers and the logo cache.
void sign_out_locally(LocalSignOut parts);

// The result of a sign-out: an answer in time that failed is its error.
std::expected<void, ServiceError> sign_out_result(
    std::optional<std::expected<void, ServiceError>> answer);

// Signs out an account whose service is not running, through `store`.
std::expected<void, ServiceError> logout_offline(
    const std::string& server_url, const std::optional<protocol::DeviceInfo>& device,
    std::shared_ptr<protocol::TokenStore> store, const std::string& data_dir,
    const std::string& email, const std::optional<std::string>& local_root,
    std::chrono::milliseconds server_timeout = kServerSignOutWait);

}  // namespace corvessa::service
