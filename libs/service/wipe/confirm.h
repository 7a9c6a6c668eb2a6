#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "http/http_sync.h"
#include "protocol/clock.h"
#include "protocol/error.h"
#include "protocol/reports.h"
#include "protocol/session.h"
#include "protocol/sync_api.h"
#include "service/service_error.h"
#include "service/wipe/guard.h"
#include "service/wipe/pending.h"

// Telling the server that the wipe was carried out, at once and, while the
// answer says to try again, at later starts for up to 30 days.
namespace corvessa::service::wipe {

inline constexpr std::uint64_t kPendingMaxAgeS = 30 * 24 * 3600;

// What the server's answer to a confirmation means.
enum class Confirmation {
  kAccepted,
  // Worth another attempt later: the confirmation stays.
  kRetry,
  // The server will never take it: the confirmation goes.
  kRefused,
};

Confirmation classify(const protocol::SyncApi::Result<void>& answer);

// "Some(<code name>)" for a server refusal, "None" for anything else.
std::string refusal_name(const protocol::ClientError& error);

// What a wipe hands over for sending its confirmation.
struct PendingWipeDone {
  std::string data_dir;
  std::shared_ptr<protocol::SyncApi> api;
  // Absent when the service had no HTTP client.
  std::shared_ptr<http::HttpSync> http;
  protocol::WipeDoneReport report;
  std::string app_id;
  Keyring keyring = system_keyring();

  // Sends the report and forgets the credentials, whatever the answer. An
  // error when the confirmation stays for a retry.
  std::expected<void, ServiceError> send();
};

// The outcome of `retry_wipe_done`.
enum class WipeRetry {
  kNothingPending,
  // Confirmed, or refused by the server; the confirmation is gone.
  kFinished,
  // Unreadable or too old; gone.
  kAbandoned,
  // Not sent this time; kept.
  kTryLater,
};

struct RetryParts {
  std::shared_ptr<protocol::Clock> clock = std::make_shared<protocol::SystemClock>();
  Keyring keyring = system_keyring();
};

// Sends a saved confirmation with a client of its own; a wipe that a crash
// interrupted is finished first, within `guard`.
WipeRetry retry_wipe_done(const std::string& data_dir,
                          const std::optional<protocol::DeviceInfo>& device,
                          const std::string& app_id, const WipeGuard& guard,
                          const RetryParts& parts = {});

}  // namespace corvessa::service::wipe
