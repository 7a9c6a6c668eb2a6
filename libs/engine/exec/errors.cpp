/*
 * Turns a failed server call into the engine's reaction: a state change, a wait before the next
 * cycle, or neither, plus a Fail that tells the caller to skip one item or end the cycle. Effects
 * that don't decide the result come first, namely the server trouble flag and the dropped cursor.
 * Network, keychain and protocol failures are then settled by kind, and API errors by code:
 * permanent stops, transient stops, rate limit, maintenance. Any other code costs just the item.
 * The network error count lives in the Cycle, while the wait deadline lives in the engine and
 * outlasts it.
 */
#include <algorithm>
#include <limits>
#include <utility>

#include "engine/db/meta.h"
#include "engine/exec/deadline.h"
#include "engine/exec/engine.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineState;
using events::PauseReason;
using events::StopReason;
using protocol::ClientError;
using protocol::ErrorCode;

// A network failure now and then is normal; the third in one cycle is not.
constexpr std::uint32_t kNetworkErrorsBeforeOffline = 2;

// A protocol failure counts whatever its content. Other kinds need an API error with one of three
// codes, so network and keychain failures give false.
bool is_server_trouble(const ClientError& error) {
  if (error.kind() == ClientError::Kind::kProtocol) return true;
  const auto* api = error.api_error();
  return api && (api->code == ErrorCode::kFileTemporarilyUnavailable ||
                 api->code == ErrorCode::kInternal || api->code == ErrorCode::kUnknown);
}

// The stop that ends this engine for good, or none.
std::optional<StopReason> permanent_stop(const protocol::ApiError& error) {
  switch (error.code) {
    case ErrorCode::kTokenExpired:
    case ErrorCode::kUnauthenticated:
    case ErrorCode::kInvalidRefreshToken:
      return StopReason::LoginRequired{};
    case ErrorCode::kDeviceRevoked:
      return StopReason::DeviceRevoked{};
    case ErrorCode::kDeviceWipe:
      return StopReason::DeviceWipe{};
    case ErrorCode::kWorkspaceAccessRevoked:
      return StopReason::WorkspaceAccessRevoked{};
    case ErrorCode::kShareRevoked:
      return StopReason::ShareRevoked{};
    case ErrorCode::kPleskBackupDisabled:
      return StopReason::PleskBackupDisabled{};
    case ErrorCode::kClientTooOld: {
      std::optional<std::string> min_version = error.min_version;
      // An empty version is reported as no version at all, so the stop reason never carries a
      // blank one.
      if (min_version && min_version->empty()) min_version.reset();
      return StopReason::ClientTooOld{std::move(min_version)};
    }
    case ErrorCode::kArchiveMoved:
      return StopReason::ArchiveMoved{error.moved ? error.moved->display_url() : std::nullopt};
    default:
      return std::nullopt;
  }
}

// The stop the server may lift by itself, or none.
std::optional<StopReason> transient_stop(const protocol::ApiError& error) {
  switch (error.code) {
    case ErrorCode::kNotEnabled:
      return StopReason::NotEnabled{};
    case ErrorCode::kTwoFactorSetupRequired:
      return StopReason::TwoFactorSetupRequired{};
    case ErrorCode::kEmailNotVerified:
      return StopReason::EmailNotVerified{};
    case ErrorCode::kTwoFactorReauthRequired:
      return StopReason::TwoFactorReauthRequired{};
    case ErrorCode::kOrganizationSuspended:
      return StopReason::OrganizationSuspended{};
    case ErrorCode::kIpNotAllowed:
      return StopReason::IpNotAllowed{};
    case ErrorCode::kLegalAcceptanceRequired:
      return StopReason::LegalAcceptanceRequired{error.legal_url()};
    case ErrorCode::kFeatureDisabled:
      return StopReason::SyncUnavailable{};
    default:
      return std::nullopt;
  }
}

}  // namespace

// The server's Retry-After replaces the configured delay; it isn't added to it. Both are then
// capped: 7,200 s becomes 7,200,000 ms and a rate limit cuts that to kLongestServerWaitMs.
void Engine::back_off(const protocol::ApiError& error, bool maintenance) {
  std::uint64_t delay = config_.backoff_ms;
  // Saturating keeps a huge value huge until the cap below; a wrapped product could come out as a
  // very short wait.
  if (error.retry_after_s) delay = saturating_mul(*error.retry_after_s, 1000);
  delay = std::min(delay, maintenance ? config_.maintenance_cap_ms : kLongestServerWaitMs);
  backoff_until_ms_ = saturating_add(clock_->monotonic_ms(), delay);
}

Fail Engine::on_api_error(const ClientError& error, Cycle& cycle) {
  if (is_server_trouble(error)) cycle.server_trouble = true;
  const auto* api = error.api_error();
  if (api && api->code == ErrorCode::kNotFound) {
    // The next refresh lists the whole tree; a failure here changes nothing else.
    (void)db_.execute(db::kMetaDeleteSql, db::kMetaCursor);
  }
  switch (error.kind()) {
    case ClientError::Kind::kNetwork:
      // Ended by the program's stop: the network is not to blame.
      if (config_.stop.stop_requested()) return Fail::Abort{};
      // The count rises before the comparison, so errors one and two fail their item and the third
      // goes offline.
      if (++cycle.network_errors <= kNetworkErrorsBeforeOffline) return Fail::Item{};
      set_state(EngineState::Offline{});
      return Fail::Abort{};
    case ClientError::Kind::kKeychain:
      set_state(EngineState::KeychainUnavailable{});
      return Fail::Abort{};
    case ClientError::Kind::kProtocol:
      return Fail::Item{};
    case ClientError::Kind::kApi:
      break;
  }
  // Only the kApi kind gets past the switch, which is why api is dereferenced from here on without
  // a null check.
  if (auto reason = permanent_stop(*api)) {
    stop(std::move(*reason));
    return Fail::Abort{};
  }
  if (auto reason = transient_stop(*api)) {
    set_state(EngineState::Stopped{std::move(*reason)});
    return Fail::Abort{};
  }
  if (api->code == ErrorCode::kRateLimited) {
    // A rate limit sets just the deadline and leaves the state alone, unlike maintenance below,
    // which also pauses.
    back_off(*api, /*maintenance=*/false);
    return Fail::Abort{};
  }
  if (api->code == ErrorCode::kMaintenance) {
    back_off(*api, /*maintenance=*/true);
    set_state(EngineState::Paused{PauseReason::kMaintenance});
    return Fail::Abort{};
  }
  // Codes without a rule of their own end here, including kNotFound after its cursor was dropped
  // above.
  return Fail::Item{};
}

}  // namespace corvessa::engine::exec
