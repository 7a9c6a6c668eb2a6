/*
 * Hands out the access token for requests and replaces it once the server refuses it.
 * current_access tries memory, then the stored credentials, then a renewal; renew_after_refusal
 * goes straight to the renewal. Both meet in refresh_locked, where refresh_mutex_ lets one thread
 * renew while the others wait for its token or its error. A new token pair goes to adopt, which
 * saves and publishes it, while after_refresh_error decides whether a failure signs the session
 * out. Saving and publishing check signed_out_ under sign_out_mutex_, so a sign-out during a
 * renewal wins.
 */
#include "http/session.h"

#include <array>

namespace corvessa::http {
namespace {

using protocol::ClientError;
using protocol::ErrorCode;
using protocol::Secret;
using protocol::StoredCredentials;
using protocol::TokenPair;

// Seconds after the first attempt at which a renewal is tried again.
constexpr std::array<std::uint64_t, 5> kGraceMarksMs{2'000, 5'000, 12'000, 25'000, 45'000};
// Latest start of an attempt, counted from the first one. The attempt due at 45 s may start late,
// up to 54 999 ms; at 55 000 ms it is dropped.
constexpr std::uint64_t kGraceLimitMs = 54'999;

bool has_code(const ClientError& error, std::initializer_list<ErrorCode> codes) {
  const protocol::ApiError* api = error.api_error();
  if (api == nullptr) return false;
  for (ErrorCode code : codes) {
    if (api->code == code) return true;
  }
  return false;
}

bool text_starts_with(const ClientError& error, std::string_view prefix) {
  const std::string* text = error.text();
  return text != nullptr && text->starts_with(prefix);
}

// Failures without a decision of the server, worth another attempt.
bool is_repeatable(const ClientError& error) {
  switch (error.kind()) {
    case ClientError::Kind::kApi: {
      if (has_code(error, {ErrorCode::kInternal, ErrorCode::kUnknown})) return true;
      // A bare gateway error; a maintenance notice of the server is a decision.
      return has_code(error, {ErrorCode::kMaintenance}) &&
             error.api_error()->message.starts_with("HTTP 5");
    }
    case ClientError::Kind::kNetwork:
      // A request that never left, or that a proxy stopped for want of authentication, is not
      // repeated on the schedule.
      return !text_starts_with(error, "not_sent: ") &&
             !text_starts_with(error, "proxy_auth_required");
    case ClientError::Kind::kProtocol:
      return text_starts_with(error, "risposta ");
    case ClientError::Kind::kKeychain:
      return false;
  }
  return false;
}

}  // namespace

ClientError Session::no_credentials() {
  return ClientError::api(protocol::ApiError{.code = ErrorCode::kInvalidRefreshToken,
                                             .message = "nessuna credenziale salvata"});
}

Session::Session(std::unique_ptr<HttpAuth> auth, std::shared_ptr<protocol::TokenStore> store,
                 std::shared_ptr<protocol::Clock> clock)
    : auth_(std::move(auth)), store_(std::move(store)), clock_(std::move(clock)) {}

Session::Token Session::current_access(std::uint64_t generation) {
  {
    std::lock_guard lock(access_mutex_);
    if (access_token_) return *access_token_;
  }
  // Memory is looked at once without this lock, so that a request does not wait behind a renewal
  // while a token is at hand, and again with it, since the thread that held the lock may have
  // brought a token.
  std::lock_guard refresh(refresh_mutex_);
  {
    std::lock_guard lock(access_mutex_);
    if (access_token_) return *access_token_;
  }
  auto credentials = load_creds();
  if (!credentials) return std::unexpected(std::move(credentials.error()));
  // The stored token is used without a check of its age. If it has expired, the server's refusal
  // leads to renew_after_refusal.
  if (credentials->access_token) {
    // A sign-out may have come since load_creds; the token must then not be handed out either.
    if (!keep_access(*credentials->access_token)) return std::unexpected(no_credentials());
    return *credentials->access_token;
  }
  return refresh_locked(nullptr, generation);
}

Session::Token Session::renew_after_refusal(const Secret& refused, std::uint64_t generation) {
  std::lock_guard refresh(refresh_mutex_);
  return refresh_locked(&refused, generation);
}

// The generation is the count the caller read before its request. If six threads send at 0 and are
// refused, the first renews, fails and sets the count to 1. The other five find 0 != 1 with an
// error stored and return that error without asking the server. A request begun later carries 1
// and tries anew.
Session::Token Session::refresh_locked(const Secret* refused, std::uint64_t generation) {
  {
    std::lock_guard lock(access_mutex_);
    // Another thread renewed the token while this one waited.
    if (access_token_ && (refused == nullptr || *access_token_ != *refused)) return *access_token_;
  }
  if (refresh_generation_.load() != generation && refresh_error_) {
    return std::unexpected(*refresh_error_);
  }
  Token outcome = renew();
  // Result and count change under refresh_mutex_. The count is atomic as well, because requests
  // read it without the lock.
  refresh_error_ = outcome ? std::nullopt : std::optional<ClientError>(outcome.error());
  ++refresh_generation_;
  return outcome;
}

Session::Token Session::renew() {
  auto credentials = load_creds();
  if (!credentials) return std::unexpected(std::move(credentials.error()));
  auto pair = refresh_with_grace(credentials->refresh_token);
  if (pair) return adopt(std::move(*credentials), *pair);
  // After a failed save the store may be behind this session, so it is not asked for a newer
  // token.
  if (!has_code(pair.error(), {ErrorCode::kUnauthenticated, ErrorCode::kInvalidRefreshToken}) ||
      keychain_failed_) {
    return std::unexpected(after_refresh_error(std::move(pair.error())));
  }
  // Another instance may have renewed the tokens and stored newer ones.
  if (signed_out_) return std::unexpected(no_credentials());
  auto stored = store_->reload();
  // A store that cannot answer does not confirm the refusal, so the credentials are kept.
  if (!stored) return std::unexpected(ClientError::keychain(std::move(stored.error())));
  if (!*stored || (*stored)->refresh_token == credentials->refresh_token) {
    return std::unexpected(after_refresh_error(std::move(pair.error())));
  }
  auto retried = attempt((*stored)->refresh_token);
  if (!retried) return std::unexpected(after_refresh_error(std::move(retried.error())));
  // The stored record is the base here, so its account e-mail stays with the tokens that came from
  // it.
  return adopt(std::move(**stored), *retried);
}

// The marks count from the start of the first attempt, not from the end of the last. If the first
// attempt takes 1 200 ms the sleep is 800 ms; if it takes 3 000 ms the second follows at once.
std::expected<TokenPair, ClientError> Session::refresh_with_grace(const Secret& refresh_token) {
  const std::uint64_t t0 = clock_->monotonic_ms();
  const auto elapsed = [&] {
    const std::uint64_t now = clock_->monotonic_ms();
    // The subtraction is unsigned, so a reading below t0 must count as 0 instead of wrapping
    // round.
    return now > t0 ? now - t0 : 0;
  };
  auto result = attempt(refresh_token);
  for (const std::uint64_t mark : kGraceMarksMs) {
    if (result || !is_repeatable(result.error())) break;
    if (const std::uint64_t so_far = elapsed(); so_far < mark) clock_->sleep_ms(mark - so_far);
    // Checked after the sleep, because attempts take time too. One that starts at 25 000 ms and
    // lasts 30 001 ms ends at 55 001 ms, and no other follows.
    if (elapsed() > kGraceLimitMs) break;
    result = attempt(refresh_token);
  }
  return result;
}

std::expected<TokenPair, ClientError> Session::attempt(const Secret& refresh_token) {
  // Checked before each attempt, so a sign-out during a grace sleep ends the schedule: this error
  // is not repeatable.
  if (signed_out_) return std::unexpected(no_credentials());
  return auth_->refresh(protocol::RefreshRequest{.refresh_token = refresh_token});
}

Session::Token Session::adopt(StoredCredentials base, const TokenPair& pair) {
  base.refresh_token = pair.refresh_token;
  base.device_id = pair.device_id;
  base.access_token = pair.access_token;
  // Held to the end, so that a sign-out comes either before the check below or after the save,
  // which it then clears.
  std::lock_guard sign_out(sign_out_mutex_);
  // Signed out meanwhile: the request in hand may use the token (a late
  // sign-out of the server then revokes it), but nothing is saved or kept.
  if (signed_out_) return pair.access_token;
  // A failed save does not stop the renewal; it is noted, and resave_if_due tries again later.
  save_creds_locked(base);
  {
    std::lock_guard lock(credentials_mutex_);
    credentials_ = base;
  }
  std::lock_guard lock(access_mutex_);
  access_token_ = pair.access_token;
  return pair.access_token;
}

// A wipe order does not clear the credentials here, on_wipe only raises the flag; a refused token
// or a revoked device does.
ClientError Session::after_refresh_error(ClientError error) {
  if (has_code(error, {ErrorCode::kDeviceWipe})) return on_wipe(std::move(error));
  if (has_code(error, {ErrorCode::kUnauthenticated, ErrorCode::kInvalidRefreshToken,
                       ErrorCode::kDeviceRevoked})) {
    forget_credentials();
    return error;
  }
  // Server trouble is a connection problem for the callers, never a sign-out.
  if (const protocol::ApiError* api = error.api_error();
      has_code(error, {ErrorCode::kInternal, ErrorCode::kUnknown})) {
    return ClientError::network("refresh_server_error: " + protocol::display_name(api->code) + " " +
                                api->message);
  }
  if (error.kind() == ClientError::Kind::kProtocol && text_starts_with(error, "risposta ")) {
    return ClientError::network("refresh_server_error: " + *error.text());
  }
  return error;
}

std::expected<StoredCredentials, ClientError> Session::load_creds() {
  // forget_credentials raises signed_out_ before it takes this lock to drop the credentials, so a
  // record loaded just before is dropped too. An error or an absent record is not remembered, and
  // the next call asks the store again.
  std::lock_guard lock(credentials_mutex_);
  // A signed-out session must not pick up the next sign-in's credentials.
  if (signed_out_) return std::unexpected(no_credentials());
  if (!credentials_) {
    auto loaded = store_->try_load();
    if (!loaded) return std::unexpected(ClientError::keychain(std::move(loaded.error())));
    credentials_ = std::move(*loaded);
  }
  if (!credentials_) return std::unexpected(no_credentials());
  return *credentials_;
}

bool Session::keep_access(const Secret& token) {
  std::lock_guard sign_out(sign_out_mutex_);
  if (signed_out_) return false;
  std::lock_guard lock(access_mutex_);
  access_token_ = token;
  return true;
}

void Session::save_creds_locked(const StoredCredentials& credentials) {
  store_->save(credentials);
  // Read under the caller's sign_out_mutex_, so no other save of this session comes between.
  const bool failed = store_->last_save_failed();
  keychain_failed_ = failed;
  std::lock_guard lock(save_mutex_);
  last_failed_save_ms_ = failed ? std::optional(clock_->monotonic_ms()) : std::nullopt;
}

std::optional<protocol::Secret> Session::cached_access() {
  std::lock_guard lock(access_mutex_);
  return access_token_;
}

void Session::resave_if_due() {
  if (!keychain_failed_) return;
  {
    std::lock_guard lock(save_mutex_);
    if (last_failed_save_ms_ && clock_->monotonic_ms() - *last_failed_save_ms_ < kResaveInterval) {
      return;
    }
  }
  // A request must not wait behind a renewal, which saves by itself when it succeeds. The flag is
  // read again because a renewal may have cleared it meanwhile.
  std::unique_lock refresh(refresh_mutex_, std::try_to_lock);
  if (!refresh.owns_lock() || !keychain_failed_) return;
  std::lock_guard sign_out(sign_out_mutex_);
  if (signed_out_) return;
  std::optional<StoredCredentials> copy;
  {
    std::lock_guard lock(credentials_mutex_);
    copy = credentials_;
  }
  if (copy) save_creds_locked(*copy);
}

void Session::forget_credentials() {
  std::lock_guard sign_out(sign_out_mutex_);
  // Once is enough: a late sign-out of the server must not clear what a
  // later sign-in of the account stored in the same keyring entry.
  if (signed_out_) return;
  // Raised before anything is cleared, so that load_creds and attempt turn back from here on.
  signed_out_ = true;
  store_->clear();
  {
    std::lock_guard lock(credentials_mutex_);
    credentials_.reset();
  }
  {
    std::lock_guard lock(access_mutex_);
    access_token_.reset();
  }
  keychain_failed_ = false;
}

void Session::close() {
  closed_ = true;
  forget_credentials();
}

std::optional<StoredCredentials> Session::credentials() {
  // Waits for a running renewal, which can take the whole grace schedule.
  std::lock_guard refresh(refresh_mutex_);
  auto credentials = load_creds();
  if (!credentials) return std::nullopt;
  std::lock_guard lock(access_mutex_);
  if (access_token_) credentials->access_token = access_token_;
  return std::move(*credentials);
}

ClientError Session::on_wipe(ClientError error) {
  protocol::ApiError* api = error.api_error();
  if (api == nullptr) return error;
  if (device_wipe_support_ == kUnknown) {
    // If the server does not answer, support stays unknown and the next order asks again; this
    // order is then treated as unsupported.
    if (auto info = auth_->server_info()) {
      device_wipe_support_ = info->device_wipe_enabled() ? kSupported : kUnsupported;
    }
  }
  if (device_wipe_support_ == kSupported) {
    wipe_requested_ = true;
    return error;
  }
  // From a server without remote wipe the order cannot be genuine.
  api->code = ErrorCode::kUnknown;
  api->set_raw_code("device_wipe");
  return error;
}

void Session::set_device_wipe_supported(bool supported) {
  device_wipe_support_ = supported ? kSupported : kUnsupported;
}

void Session::set_transfer_stop(std::stop_token stop) {
  std::lock_guard lock(stop_mutex_);
  transfer_stop_ = std::move(stop);
}

std::stop_token Session::transfer_stop() const {
  std::lock_guard lock(stop_mutex_);
  return transfer_stop_;
}

}  // namespace corvessa::http
