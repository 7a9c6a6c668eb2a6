/*
 * Feeds failures straight into the engine's error handling and checks what each one leaves behind:
 * the kind of Fail, the state, the events sent, the wait, the cursor and the server trouble flag.
 * One table holds a row per failure, and a single loop runs each row on a new harness that has
 * already completed a first listing. Smaller tests cover what one call can't show: the network
 * error count across a cycle, and the suppression of repeated states, keyed events and quota
 * figures.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using events::EngineEvent;
using events::EngineState;
using events::PauseReason;
using events::StopReason;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::testing::call::Account;

// Used to build Retry-After values at the edge of overflow. kTop / 1000 + 1 seconds no longer fits
// once turned into milliseconds. kTop / 1000 seconds does fit, 615 below the top, but adding the
// clock's 5,000 would then wrap if the delay weren't capped first.
constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
// Where the clock stands when the error arrives.
constexpr std::uint64_t kNow = 5'000;

// Builds an API error with a code and perhaps a Retry-After. Rows that need a version, a new
// address or a legal page build their ApiError by hand.
ClientError server(ErrorCode code, std::optional<std::uint64_t> retry_after_s = std::nullopt) {
  return ClientError::api(ApiError{.code = code, .retry_after_s = retry_after_s});
}

// The alternative of Fail a row expects. Fail::Db has no entry because on_api_error returns only
// the other two.
enum class Result { kItem, kAbort };

// The defaults describe a failure with no side effects, so a row names just what differs from
// that. Leaving state empty also means that no StateChanged event may be sent.
struct MappingCase {
  std::string name;
  ClientError error;
  Result result;
  // The state afterwards; none leaves the opening state, idle.
  std::optional<EngineState> state;
  // A stop that no later cycle lifts.
  bool permanent = false;
  // Time left before the next cycle may run.
  std::optional<std::uint64_t> wait_ms;
  bool cursor_dropped = false;
  bool server_trouble = false;
};

EngineState stopped(StopReason reason) { return EngineState::Stopped{std::move(reason)}; }

// Rows made by the three helpers take the wire name of their code as case name, so a failing trace
// points to the code.
std::vector<MappingCase> mapping_cases() {
  ApiError too_old{.code = ErrorCode::kClientTooOld, .min_version = "2.1.0"};
  ApiError too_old_empty{.code = ErrorCode::kClientTooOld, .min_version = ""};
  // The address ends in a slash and the expected stop reason has none, so the row also checks that
  // the display form is used.
  ApiError moved{.code = ErrorCode::kArchiveMoved,
                 .moved = protocol::ArchiveMoved{.new_base_url = "https://nuovo.example.it/"}};
  ApiError legal{.code = ErrorCode::kLegalAcceptanceRequired};
  legal.set_url("https://example.it/termini");
  // Differs from the one above only in using plain http; the expected stop reason then carries no
  // address.
  ApiError legal_unsafe{.code = ErrorCode::kLegalAcceptanceRequired};
  legal_unsafe.set_url("http://example.it/termini");
  // Leaves permanent at false, so the loop doesn't run a second cycle for these rows.
  const auto transient = [](ErrorCode code, StopReason reason) {
    return MappingCase{.name = std::string(protocol::wire_string(code)),
                       .error = server(code),
                       .result = Result::kAbort,
                       .state = stopped(std::move(reason))};
  };
  // Setting permanent makes the loop run one more cycle, which must end without asking the server
  // for the account.
  const auto permanent = [](ErrorCode code, StopReason reason) {
    return MappingCase{.name = std::string(protocol::wire_string(code)),
                       .error = server(code),
                       .result = Result::kAbort,
                       .state = stopped(std::move(reason)),
                       .permanent = true};
  };
  const auto item = [](ErrorCode code) {
    return MappingCase{.name = std::string(protocol::wire_string(code)),
                       .error = server(code),
                       .result = Result::kItem};
  };
  // The waits follow from the delay and its cap. A Retry-After of 120 s gives 120,000 ms, and
  // 7,200 s is cut to 3,600,000 ms. Maintenance has a lower cap, so 3,600 s becomes 300,000 ms.
  // Without Retry-After both wait the configured 30,000 ms.
  std::vector<MappingCase> cases = {
      {.name = "first network error",
       .error = ClientError::network("giù"),
       .result = Result::kItem},
      {.name = "keychain",
       .error = ClientError::keychain("chiuso"),
       .result = Result::kAbort,
       .state = EngineState::KeychainUnavailable{}},
      {.name = "protocol",
       .error = ClientError::protocol("risposta strana"),
       .result = Result::kItem,
       .server_trouble = true},
      permanent(ErrorCode::kTokenExpired, StopReason::LoginRequired{}),
      permanent(ErrorCode::kUnauthenticated, StopReason::LoginRequired{}),
      permanent(ErrorCode::kInvalidRefreshToken, StopReason::LoginRequired{}),
      permanent(ErrorCode::kDeviceRevoked, StopReason::DeviceRevoked{}),
      permanent(ErrorCode::kDeviceWipe, StopReason::DeviceWipe{}),
      permanent(ErrorCode::kWorkspaceAccessRevoked, StopReason::WorkspaceAccessRevoked{}),
      permanent(ErrorCode::kShareRevoked, StopReason::ShareRevoked{}),
      permanent(ErrorCode::kPleskBackupDisabled, StopReason::PleskBackupDisabled{}),
      {.name = "client too old",
       .error = ClientError::api(too_old),
       .result = Result::kAbort,
       .state = stopped(StopReason::ClientTooOld{"2.1.0"}),
       .permanent = true},
      {.name = "client too old, empty version",
       .error = ClientError::api(too_old_empty),
       .result = Result::kAbort,
       .state = stopped(StopReason::ClientTooOld{}),
       .permanent = true},
      {.name = "archive moved",
       .error = ClientError::api(moved),
       .result = Result::kAbort,
       .state = stopped(StopReason::ArchiveMoved{"https://nuovo.example.it"}),
       .permanent = true},
      {.name = "archive moved without record",
       .error = server(ErrorCode::kArchiveMoved),
       .result = Result::kAbort,
       .state = stopped(StopReason::ArchiveMoved{}),
       .permanent = true},
      transient(ErrorCode::kNotEnabled, StopReason::NotEnabled{}),
      transient(ErrorCode::kTwoFactorSetupRequired, StopReason::TwoFactorSetupRequired{}),
      transient(ErrorCode::kEmailNotVerified, StopReason::EmailNotVerified{}),
      transient(ErrorCode::kTwoFactorReauthRequired, StopReason::TwoFactorReauthRequired{}),
      transient(ErrorCode::kOrganizationSuspended, StopReason::OrganizationSuspended{}),
      transient(ErrorCode::kIpNotAllowed, StopReason::IpNotAllowed{}),
      transient(ErrorCode::kFeatureDisabled, StopReason::SyncUnavailable{}),
      {.name = "legal acceptance with a safe address",
       .error = ClientError::api(legal),
       .result = Result::kAbort,
       .state = stopped(StopReason::LegalAcceptanceRequired{"https://example.it/termini"})},
      {.name = "legal acceptance with an unsafe address",
       .error = ClientError::api(legal_unsafe),
       .result = Result::kAbort,
       .state = stopped(StopReason::LegalAcceptanceRequired{})},
      {.name = "rate limited with Retry-After",
       .error = server(ErrorCode::kRateLimited, 120),
       .result = Result::kAbort,
       .wait_ms = 120'000},
      {.name = "rate limited without Retry-After",
       .error = server(ErrorCode::kRateLimited),
       .result = Result::kAbort,
       .wait_ms = 30'000},
      {.name = "rate limited for two hours waits one",
       .error = server(ErrorCode::kRateLimited, 7200),
       .result = Result::kAbort,
       .wait_ms = 3'600'000},
      {.name = "rate limited, Retry-After whose product saturates",
       .error = server(ErrorCode::kRateLimited, kTop / 1000 + 1),
       .result = Result::kAbort,
       .wait_ms = 3'600'000},
      {.name = "rate limited, Retry-After whose deadline would wrap",
       .error = server(ErrorCode::kRateLimited, kTop / 1000),
       .result = Result::kAbort,
       .wait_ms = 3'600'000},
      {.name = "maintenance capped",
       .error = server(ErrorCode::kMaintenance, 3600),
       .result = Result::kAbort,
       .state = EngineState::Paused{PauseReason::kMaintenance},
       .wait_ms = 300'000},
      {.name = "maintenance without Retry-After",
       .error = server(ErrorCode::kMaintenance),
       .result = Result::kAbort,
       .state = EngineState::Paused{PauseReason::kMaintenance},
       .wait_ms = 30'000},
      {.name = "maintenance near the top of the range",
       .error = server(ErrorCode::kMaintenance, kTop),
       .result = Result::kAbort,
       .state = EngineState::Paused{PauseReason::kMaintenance},
       .wait_ms = 300'000},
      {.name = "not found drops the cursor",
       .error = server(ErrorCode::kNotFound),
       .result = Result::kItem,
       .cursor_dropped = true},
      {.name = "temporarily unavailable",
       .error = server(ErrorCode::kFileTemporarilyUnavailable),
       .result = Result::kItem,
       .server_trouble = true},
      {.name = "internal",
       .error = server(ErrorCode::kInternal),
       .result = Result::kItem,
       .server_trouble = true},
      {.name = "unrecognised",
       .error = server(ErrorCode::kUnknown),
       .result = Result::kItem,
       .server_trouble = true},
  };
  // These codes have no rule in on_api_error and must leave no trace beyond the failed item. That
  // includes the full quota and storage codes, which don't pause the engine here, and the expired
  // cursor, which isn't dropped here.
  for (ErrorCode code :
       {ErrorCode::kInvalidCredentials, ErrorCode::kConflict, ErrorCode::kQuotaExceeded,
        ErrorCode::kStorageFull, ErrorCode::kCursorExpired, ErrorCode::kForbidden,
        ErrorCode::kFileNotAvailable, ErrorCode::kInvalidRequest}) {
    cases.push_back(item(code));
  }
  return cases;
}

TEST(OnApiError, MapsEveryKindOfFailure) {
  for (const MappingCase& c : mapping_cases()) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.run(1);  // lists the tree, so a cursor is stored
    // Without a stored cursor, the check for a dropped one would pass even if nothing had been
    // dropped.
    ASSERT_TRUE(*h.engine().remote_cursor());
    // A clock away from zero shows that the deadline counts from now. If the bare delay were
    // stored as the deadline, a 120,000 ms wait would read 115,000 here.
    h.clock().advance_ms(kNow);
    // Discards the events of the first run, so the count below covers this one failure.
    h.sink().take();

    Cycle cycle;
    const Fail fail = h.engine().on_api_error(c.error, cycle);

    EXPECT_EQ(fail.is<Fail::Abort>(), c.result == Result::kAbort);
    EXPECT_EQ(fail.is<Fail::Item>(), c.result == Result::kItem);
    EXPECT_EQ(h.engine().state(), c.state.value_or(EngineState::Idle{}));
    // Exactly one event per change: a second one would mean that the same state was announced
    // twice.
    EXPECT_EQ(h.sink().of<EngineEvent::StateChanged>().size(), c.state ? 1u : 0u);
    EXPECT_EQ(h.engine().retry_wait_ms(), c.wait_ms);
    // The star unwraps the database result, and the negation then asks whether the cursor inside
    // it is absent.
    EXPECT_EQ(!*h.engine().remote_cursor(), c.cursor_dropped);
    EXPECT_EQ(cycle.server_trouble, c.server_trouble);

    if (c.permanent) {
      // The first run may already have asked for the account, so the count is compared with this
      // one and not with zero.
      const std::size_t asked = h.archive().calls_of<Account>().size();
      const Cycle next = h.sync();
      EXPECT_TRUE(next.aborted);
      // Reads the expected reason from the row's state, so a permanent row must always give a
      // Stopped state; otherwise this dereferences null.
      EXPECT_EQ(next.stopped, c.state->get_if<EngineState::Stopped>()->reason);
      EXPECT_EQ(h.archive().calls_of<Account>().size(), asked);
    }
  }
}

// The count is kept in the Cycle passed in, so the same object must go to all three calls for them
// to add up.
TEST(OnApiError, TheThirdNetworkErrorOfACycleGoesOffline) {
  EngineHarness h;
  Cycle cycle;
  EXPECT_TRUE(h.engine().on_api_error(ClientError::network("1"), cycle).is<Fail::Item>());
  EXPECT_TRUE(h.engine().on_api_error(ClientError::network("2"), cycle).is<Fail::Item>());
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Idle{}));
  EXPECT_TRUE(h.engine().on_api_error(ClientError::network("3"), cycle).is<Fail::Abort>());
  EXPECT_EQ(h.engine().state(), EngineState(EngineState::Offline{}));
  EXPECT_EQ(cycle.network_errors, 3u);

  // A new Cycle starts from zero: the fourth error overall is the first of this cycle and fails
  // just its item, although the engine is already offline.
  Cycle next;
  EXPECT_TRUE(h.engine().on_api_error(ClientError::network("4"), next).is<Fail::Item>());
}

TEST(SetState, EmitsOnlyRealChanges) {
  EngineHarness h;
  // Only the message varies between calls, so the test shows that two stops with equal codes but
  // different text count as different states.
  const auto server_error = [](std::optional<std::string> message) {
    return stopped(StopReason::ServerError{.code = ErrorCode::kConflict,
                                           .raw_code = "conflict",
                                           .http_status = 409,
                                           .message = std::move(message)});
  };
  // Of the five calls, the second and the last repeat the current state and are dropped, which
  // leaves three events: "uno", "due" and idle.
  h.engine().set_state(server_error("uno"));
  h.engine().set_state(server_error("uno"));
  h.engine().set_state(server_error("due"));
  h.engine().set_state(EngineState::Idle{});
  h.engine().set_state(EngineState::Idle{});
  const auto changes = h.sink().of<EngineEvent::StateChanged>();
  // Must be an ASSERT, since the lines below index into the list and would read past its end if it
  // were shorter.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[1].state, server_error("due"));
  EXPECT_EQ(changes[2].state, EngineState(EngineState::Idle{}));
}

// The repeated key is dropped and the new one goes through, so three calls send two events, the
// second of them for "b".
TEST(EmitOnce, SendsAnEventOncePerKey) {
  EngineHarness h;
  h.engine().emit_once("link:a", EngineEvent::Locked{"a"});
  h.engine().emit_once("link:a", EngineEvent::Locked{"a"});
  h.engine().emit_once("link:b", EngineEvent::Locked{"b"});
  const auto sent = h.sink().of<EngineEvent::Locked>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].path, "b");
}

// The first call announces, the second repeats the same figures and stays silent, and the third
// announces again after the file count changes, which makes two events.
TEST(UpdateQuota, AnnouncesOnlyChangedFigures) {
  EngineHarness h;
  protocol::AccountStatus account;
  account.quota.used = 10;
  h.engine().update_quota(account);
  h.engine().update_quota(account);
  account.quota.files = 3;  // a figure the event does not carry still counts
  h.engine().update_quota(account);
  EXPECT_EQ(h.sink().of<EngineEvent::QuotaUpdated>().size(), 2u);
}

}  // namespace
}  // namespace corvessa::engine::exec
