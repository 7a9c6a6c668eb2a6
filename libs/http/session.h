#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "http/auth.h"
#include "protocol/clock.h"
#include "protocol/credentials.h"
#include "protocol/error.h"
#include "protocol/secret.h"
#include "protocol/token_store.h"

namespace corvessa::http {

// The token session of one signed-in account, shared by all its clients and
// threads: the credentials, the access token in use and its renewal, which
// runs once however many threads find the token refused.
class Session {
 public:
  using Token = std::expected<protocol::Secret, protocol::ClientError>;

  Session(std::unique_ptr<HttpAuth> auth, std::shared_ptr<protocol::TokenStore> store,
          std::shared_ptr<protocol::Clock> clock);

  HttpAuth& auth() { return *auth_; }

  // Read before a request, so that a renewal that failed meanwhile is not
  // repeated by its waiters.
  std::uint64_t refresh_generation() const { return refresh_generation_.load(); }

  // The token for a request: the one in use, the stored one, or a new one.
  Token current_access(std::uint64_t generation);
  // A new token after the server refused `refused`.
  Token renew_after_refusal(const protocol::Secret& refused, std::uint64_t generation);

  // The access token in use, without loading or renewing one.
  std::optional<protocol::Secret> cached_access();

  // Retries a failed save to the store, at most every `kResaveInterval`,
  // and never while a renewal runs.
  void resave_if_due();

  // Signs out locally for good: the store cleared, nothing kept in memory
  // and nothing loaded again. A renewal running meanwhile saves and keeps
  // nothing; only the request in hand may use its token.
  void forget_credentials();
  // Signs out and sends nothing more from any client of the session, such
  // as an engine still running after a sign-out, except a sign-out of the
  // server already under way.
  void close();
  bool closed() const { return closed_.load(); }
  // The answer of a session without credentials, signed out or never in.
  static protocol::ClientError no_credentials();

  // The credentials with the access token in use; absent when none can be
  // loaded.
  std::optional<protocol::StoredCredentials> credentials();

  // What a remote-wipe order becomes: kept, and the wipe requested, only
  // from a server that supports remote wipe.
  protocol::ClientError on_wipe(protocol::ClientError error);

  bool keychain_failed() const { return keychain_failed_.load(); }
  bool wipe_requested() const { return wipe_requested_.load(); }
  void set_device_wipe_supported(bool supported);
  // Once stopped, the transfers of every client of the session end.
  void set_transfer_stop(std::stop_token stop);
  std::stop_token transfer_stop() const;

  static constexpr std::uint64_t kResaveInterval = 30'000;

 private:
  enum WipeSupport : int { kUnknown = 0, kSupported = 1, kUnsupported = 2 };

  // The caller holds `refresh_mutex_`.
  Token refresh_locked(const protocol::Secret* refused, std::uint64_t generation);
  Token renew();
  // Repeats attempts that failed without a decision of the server, on the
  // grace schedule.
  std::expected<protocol::TokenPair, protocol::ClientError> refresh_with_grace(
      const protocol::Secret& refresh_token);
  std::expected<protocol::TokenPair, protocol::ClientError> attempt(
      const protocol::Secret& refresh_token);
  Token adopt(protocol::StoredCredentials base, const protocol::TokenPair& pair);
  protocol::ClientError after_refresh_error(protocol::ClientError error);

  std::expected<protocol::StoredCredentials, protocol::ClientError> load_creds();
  // Puts a stored token in use; false once signed out.
  bool keep_access(const protocol::Secret& token);
  // The caller holds `sign_out_mutex_` and is not signed out.
  void save_creds_locked(const protocol::StoredCredentials& credentials);

  const std::unique_ptr<HttpAuth> auth_;
  const std::shared_ptr<protocol::TokenStore> store_;
  const std::shared_ptr<protocol::Clock> clock_;

  // Lock order: `refresh_mutex_`, `sign_out_mutex_`, then one of
  // `access_mutex_` and `credentials_mutex_`.
  mutable std::mutex stop_mutex_;
  std::stop_token transfer_stop_;

  std::mutex refresh_mutex_;
  std::optional<protocol::ClientError> refresh_error_;
  std::atomic<std::uint64_t> refresh_generation_{0};

  std::mutex access_mutex_;
  std::optional<protocol::Secret> access_token_;

  std::mutex credentials_mutex_;
  std::optional<protocol::StoredCredentials> credentials_;

  // Held across a save with what the session keeps of it, and across a
  // sign-out's clear with what it drops, so that nothing a renewal brings
  // is saved or kept after a sign-out.
  std::mutex sign_out_mutex_;
  // Set under `sign_out_mutex_`, never cleared.
  std::atomic<bool> signed_out_{false};
  std::atomic<bool> closed_{false};

  std::mutex save_mutex_;
  std::optional<std::uint64_t> last_failed_save_ms_;
  std::atomic<bool> keychain_failed_{false};

  std::atomic<int> device_wipe_support_{kUnknown};
  std::atomic<bool> wipe_requested_{false};
};

}  // namespace corvessa::http
