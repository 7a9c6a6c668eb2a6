/*
 * Tells the server that a wipe was carried out and decides whether the saved confirmation stays.
 * Both ways of sending, `PendingWipeDone::send` and `retry_wipe_done`, pass the answer to
 * `classify`: accepted and refused remove the confirmation, retry keeps it. The second way starts
 * from the saved copy, so it first finishes the wipe, then checks the age and finds the token
 * before it sends.
 */
#include "service/wipe/confirm.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "service/log/logfile.h"
#include "service/signin/client_options.h"
#include "service/wipe/wipe_account.h"

namespace corvessa::service::wipe {
namespace {

using protocol::ClientError;
using protocol::ErrorCode;

// Any server code not listed here counts as a refusal and ends the attempts, so a further
// temporary code has to be added to this list.
constexpr std::array kRetryCodes = {ErrorCode::kFileNotAvailable,
                                    ErrorCode::kFileTemporarilyUnavailable, ErrorCode::kRateLimited,
                                    ErrorCode::kMaintenance, ErrorCode::kInternal};

void log_confirmed() { logfile::info("cancellazione a distanza confermata al server"); }

void log_refused(const ClientError& error) {
  logfile::warn(
      fmt::format("conferma della cancellazione a distanza rifiutata: {}", refusal_name(error)));
}

// `why` lands in the middle of an Italian log line, so it must be a phrase that fits there.
WipeRetry abandon(const std::string& data_dir, const std::string& app_id, const Keyring& keyring,
                  std::string_view why) {
  remove_pending(data_dir, app_id, keyring);
  logfile::warn(fmt::format("conferma della cancellazione a distanza {}: abbandonata", why));
  return WipeRetry::kAbandoned;
}

}  // namespace

Confirmation classify(const protocol::SyncApi::Result<void>& answer) {
  if (answer) return Confirmation::kAccepted;
  const ClientError& error = answer.error();
  switch (error.kind()) {
    case ClientError::Kind::kNetwork:
    // Neither kind is a verdict of the server on the report, so the confirmation is kept.
    case ClientError::Kind::kKeychain:
      return Confirmation::kRetry;
    case ClientError::Kind::kProtocol:
      return Confirmation::kRefused;
    case ClientError::Kind::kApi:
      for (ErrorCode code : kRetryCodes) {
        if (error.api_error()->code == code) return Confirmation::kRetry;
      }
      return Confirmation::kRefused;
  }
  return Confirmation::kRefused;
}

std::string refusal_name(const ClientError& error) {
  const protocol::ApiError* api = error.api_error();
  if (api == nullptr) return "None";
  return fmt::format("Some({})", protocol::display_name(api->code));
}

std::expected<void, ServiceError> PendingWipeDone::send() {
  protocol::SyncApi::Result<void> answer = api->device_wipe_done(report);
  // Comes before the answer is looked at, so a retry outcome forgets them too; a later retry uses
  // the credentials saved with the confirmation.
  if (http) http->forget_credentials();
  switch (classify(answer)) {
    case Confirmation::kAccepted:
      remove_pending(data_dir, app_id, keyring);
      log_confirmed();
      return {};
    case Confirmation::kRetry:
      logfile::warn("conferma della cancellazione a distanza non riuscita: si riprova");
      return std::unexpected(ServiceError::from(std::move(answer.error())));
    case Confirmation::kRefused:
      remove_pending(data_dir, app_id, keyring);
      log_refused(answer.error());
      // A refusal is no error for the caller, since nothing is left to send again.
      return {};
  }
  return {};
}

WipeRetry retry_wipe_done(const std::string& data_dir,
                          const std::optional<protocol::DeviceInfo>& device,
                          const std::string& app_id, const WipeGuard& guard,
                          const RetryParts& parts) {
  if (!wipe_pending(data_dir)) return WipeRetry::kNothingPending;
  std::optional<Pending> pending = load_migrating(data_dir, app_id, parts.keyring);
  if (!pending) return abandon(data_dir, app_id, parts.keyring, "illeggibile");
  // Done before the age check, so that a confirmation given up as too old still has its wipe
  // finished.
  finish_wipe(data_dir, *pending, guard);

  // A clock before 1970 reads 0: no age can be told then.
  if (const std::uint64_t now = parts.clock->wall_unix_s();
      now != 0 && now > pending->created && now - pending->created > kPendingMaxAgeS) {
    // The condition tests `now > created` before it subtracts, because the unsigned difference
    // would wrap for a creation time in the future. An age of exactly 2592000 s is still sent.
    return abandon(data_dir, app_id, parts.keyring, "non inviata in 30 giorni");
  }

  if (!pending->access_token) {
    auto token = pending_token(app_id, parts.keyring);
    // A keyring that fails may work later, so the confirmation stays; one that answers without a
    // token, as tested next, ends it.
    if (!token) return WipeRetry::kTryLater;
    if (!*token) return abandon(data_dir, app_id, parts.keyring, "illeggibile");
    pending->access_token = std::move(**token);
  }

  // The credentials of the saved confirmation go into a store in memory, made for this client
  // alone.
  auto store = std::make_shared<protocol::MemoryTokenStore>();
  store->save(pending->credentials());
  protocol::SyncApi::Result<void> answer;
  if (auto client =
          http::HttpSync::create(pending->server_url, signin::client_options(device), store)) {
    answer = (*client)->device_wipe_done(pending->report);
  } else {
    // A client that cannot be made is classified like an answer, so its error also decides between
    // keeping and removing.
    answer = std::unexpected(std::move(client.error()));
  }
  switch (classify(answer)) {
    case Confirmation::kAccepted:
      remove_pending(data_dir, app_id, parts.keyring);
      log_confirmed();
      return WipeRetry::kFinished;
    case Confirmation::kRefused:
      remove_pending(data_dir, app_id, parts.keyring);
      log_refused(answer.error());
      return WipeRetry::kFinished;
    case Confirmation::kRetry:
      return WipeRetry::kTryLater;
  }
  return WipeRetry::kTryLater;
}

}  // namespace corvessa::service::wipe
