/*
 * Checks how the confirmation of a wipe is classified, sent, kept or dropped. The first test gives
 * answers straight to `classify`. The fixture's tests save a confirmation in a temporary folder
 * and a test keyring, and nearly all of them then run `retry_wipe_done` against a local HTTP
 * server with a clock that stands at a known time. They compare the outcome with the requests the
 * server received and with what is left on disk and in the keyring. The last test calls
 * `PendingWipeDone::send` with a scripted API instead.
 */
#include "service/wipe/confirm.h"

#include <gtest/gtest.h>

#include "http/testing/loopback_server.h"
#include "http/testing/signed_in_client.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/fake_clock.h"
#include "protocol/testing/scripted_sync_api.h"
#include "service/signin/client_options.h"
#include "service/testing/latched_key_backend.h"

namespace corvessa::service::wipe {
namespace {

using platform::testing::TempDir;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::Secret;
using testing::LatchedKeyBackend;
using Op = LatchedKeyBackend::Op;

constexpr const char* kAppId = "it.corvessa.test.confirm";
// The fake clock starts here, so a test sets an exact age by subtracting from it.
constexpr std::uint64_t kNow = 1'800'000'000;

ClientError server_error(ErrorCode code) {
  return ClientError::api(ApiError{.code = code, .message = "risposta"});
}

TEST(ConfirmationTest, ClassifiesTheServersAnswer) {
  struct Case {
    protocol::SyncApi::Result<void> answer;
    Confirmation confirmation;
    // Compared only for refused answers, and therefore left empty in the other rows.
    std::string name;
  };
  const std::vector<Case> cases = {
      {{}, Confirmation::kAccepted, ""},
      {std::unexpected(server_error(ErrorCode::kFileNotAvailable)), Confirmation::kRetry, ""},
      {std::unexpected(server_error(ErrorCode::kFileTemporarilyUnavailable)), Confirmation::kRetry,
       ""},
      {std::unexpected(server_error(ErrorCode::kRateLimited)), Confirmation::kRetry, ""},
      {std::unexpected(server_error(ErrorCode::kMaintenance)), Confirmation::kRetry, ""},
      {std::unexpected(server_error(ErrorCode::kInternal)), Confirmation::kRetry, ""},
      {std::unexpected(ClientError::network("timeout")), Confirmation::kRetry, ""},
      {std::unexpected(ClientError::keychain("chiuso")), Confirmation::kRetry, ""},
      {std::unexpected(server_error(ErrorCode::kWipeNotRequested)), Confirmation::kRefused,
       "Some(WipeNotRequested)"},
      {std::unexpected(server_error(ErrorCode::kNotFound)), Confirmation::kRefused,
       "Some(NotFound)"},
      {std::unexpected(server_error(ErrorCode::kUnknown)), Confirmation::kRefused, "Some(Unknown)"},
      {std::unexpected(ClientError::protocol("non JSON")), Confirmation::kRefused, "None"},
  };
  for (const Case& c : cases) {
    const std::string label = c.answer ? "success" : protocol::to_string(c.answer.error());
    // The label names the row that failed, since all rows share this line.
    EXPECT_EQ(classify(c.answer), c.confirmation) << label;
    if (c.confirmation == Confirmation::kRefused) {
      EXPECT_EQ(refusal_name(c.answer.error()), c.name) << label;
    }
  }
}

class PendingConfirmationTest : public ::testing::Test {
 protected:
  // `created` alone decides the age that `retry` sees. The report and the token "a1" are what the
  // server is later expected to receive.
  void save(std::uint64_t created) {
    const Pending pending = *Pending::make({.server_url = server_.url("/archivio"),
                                            .account_email = "anna@example.it",
                                            .device_id = "dev-1",
                                            .refresh_token = Secret("r1"),
                                            .access_token = Secret("a1")},
                                           {.removed_files = 5, .errors = 0}, created);
    ASSERT_TRUE(save_pending(data_.path(), kAppId, pending, keyring_));
  }
  // The saved server URL ends in "/archivio", so a request arriving at this path also shows that
  // the prefix of the URL is kept.
  void answer(int status, std::string body) {
    server_.reply("POST", "/archivio/api/sync/v1/device/wipe-done", status, std::move(body));
  }
  // Uses the same folder, app id and keyring as `save`, so it finds what was saved there.
  WipeRetry retry() {
    return retry_wipe_done(data_.path(), std::nullopt, kAppId, {},
                           {.clock = clock_, .keyring = keyring_});
  }
  int confirmations() const {
    int sent = 0;
    // Each comparison adds 0 or 1, so requests to other paths are not counted.
    for (const auto& request : server_.requests()) {
      sent += request.path == "/archivio/api/sync/v1/device/wipe-done";
    }
    return sent;
  }

  // The local server speaks plain HTTP, which has to be allowed for the suite; it is switched off
  // again so that the setting does not reach other suites in the same process.
  static void SetUpTestSuite() { signin::set_loopback_http_allowed(true); }
  static void TearDownTestSuite() { signin::set_loopback_http_allowed(false); }

  TempDir data_;
  http::testing::LoopbackServer server_;
  // Kept by the fixture as well as passed on, so that a test can make it fail, remove its entry or
  // look at what is left.
  std::shared_ptr<LatchedKeyBackend> keyring_ = std::make_shared<LatchedKeyBackend>();
  std::shared_ptr<protocol::testing::FakeClock> clock_ =
      std::make_shared<protocol::testing::FakeClock>(kNow);
};

TEST_F(PendingConfirmationTest, NothingPending) { EXPECT_EQ(retry(), WipeRetry::kNothingPending); }

TEST_F(PendingConfirmationTest, IsSentUpToThirtyDaysAfterTheWipe) {
  answer(200, "{}");
  // Exactly at the limit: the age is 2592000 s, which is not greater than `kPendingMaxAgeS`, so it
  // is still sent.
  save(kNow - kPendingMaxAgeS);
  EXPECT_EQ(retry(), WipeRetry::kFinished);
  ASSERT_EQ(confirmations(), 1);
  const auto sent = server_.requests().back();
  EXPECT_EQ(sent.header("Authorization"), "Bearer a1");
  EXPECT_EQ(sent.body, R"({"errors":0,"removed_files":5})");
  EXPECT_FALSE(wipe_pending(data_.path()));
  EXPECT_EQ(keyring_->secret(kAppId, "remote-wipe"), std::nullopt);

  // One second older is past the limit.
  save(kNow - kPendingMaxAgeS - 1);
  EXPECT_EQ(retry(), WipeRetry::kAbandoned);
  // Still the one request from before: the confirmation was given up without asking the server.
  EXPECT_EQ(confirmations(), 1);
  EXPECT_FALSE(wipe_pending(data_.path()));
  EXPECT_EQ(keyring_->secret(kAppId, "remote-wipe"), std::nullopt);
}

TEST_F(PendingConfirmationTest, TheServersAnswerDecidesWhetherItStays) {
  struct Case {
    int status;
    std::string body;
    WipeRetry retry;
  };
  const std::vector<Case> cases = {
      {503, R"({"error":{"code":"maintenance","message":"manutenzione"}})", WipeRetry::kTryLater},
      {409, R"({"error":{"code":"wipe_not_requested","message":"no"}})", WipeRetry::kFinished},
  };
  for (const Case& c : cases) {
    answer(c.status, c.body);
    // Saved afresh for each row, because a finished row removes it.
    save(kNow);
    EXPECT_EQ(retry(), c.retry) << c.body;
    EXPECT_EQ(wipe_pending(data_.path()), c.retry == WipeRetry::kTryLater) << c.body;
  }
}

TEST_F(PendingConfirmationTest, AKeyringThatFailsKeepsItForLater) {
  save(kNow);
  // Only reading fails, and only after `save` has stored the entry.
  keyring_->fail(Op::kGet, "chiuso");
  EXPECT_EQ(retry(), WipeRetry::kTryLater);
  EXPECT_TRUE(wipe_pending(data_.path()));
  // Without the token nothing may be sent, not even a request that the server would turn down.
  EXPECT_EQ(confirmations(), 0);
}

TEST_F(PendingConfirmationTest, TheCurrentFormWithoutItsKeyringEntryIsAbandoned) {
  save(kNow);
  // Here the keyring works but has no entry. Waiting would not bring the token back, so the
  // outcome differs from that of a failing keyring.
  ASSERT_TRUE(keyring_->remove(kAppId, "remote-wipe"));
  EXPECT_EQ(retry(), WipeRetry::kAbandoned);
  EXPECT_FALSE(wipe_pending(data_.path()));
  EXPECT_EQ(confirmations(), 0);
}

TEST_F(PendingConfirmationTest, TheOlderFormIsSentWithItsOwnTokenAndRemoved) {
  answer(200, "{}");
  // Written by hand, since this form carries its access token in the file itself and `save` has no
  // part in it. No keyring entry is made beforehand.
  data_.write(".~sync-wipe-pending.json",
              R"({"server_url":")" + server_.url("/archivio") +
                  R"(","device_id":"dev-1","access_token":"vecchio",)"
                  R"("refresh_fingerprint":"f","report":{"removed_files":1,"errors":0},)"
                  R"("created":)" +
                  std::to_string(kNow) + "}");
  EXPECT_EQ(retry(), WipeRetry::kFinished);
  ASSERT_EQ(confirmations(), 1);
  // The token must be the one from the file.
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer vecchio");
  EXPECT_FALSE(wipe_pending(data_.path()));
  // Sending must leave nothing in the keyring either, whatever loading the older form did there.
  EXPECT_EQ(keyring_->secret(kAppId, "remote-wipe"), std::nullopt);
}

TEST_F(PendingConfirmationTest, AnUnreadableFileIsAbandoned) {
  // A lone opening brace is not valid JSON, as in a file cut short.
  data_.write(".~sync-wipe-pending.json", "{");
  EXPECT_EQ(retry(), WipeRetry::kAbandoned);
  EXPECT_FALSE(wipe_pending(data_.path()));
}

TEST_F(PendingConfirmationTest, SendingForgetsTheCredentialsWhateverTheAnswer) {
  struct Case {
    std::optional<ClientError> error;
    // Whether the confirmation is kept, which is also when `send` gives an error.
    bool stays;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {server_error(ErrorCode::kMaintenance), true},
      {server_error(ErrorCode::kWipeNotRequested), false},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so the count of clears below starts from nothing.
    http::testing::SignedInClient signed_in;
    auto scripted = std::make_shared<protocol::testing::ScriptedSyncApi>();
    if (c.error) {
      scripted->answers().device_wipe_done.push(*c.error);
    } else {
      // Without an argument the scripted answer is a success.
      scripted->answers().device_wipe_done.push();
    }
    save(kNow);
    PendingWipeDone done{.data_dir = data_.path(),
                         .api = scripted,
                         .http = std::shared_ptr<http::HttpSync>(std::move(signed_in.client)),
                         .report = {.removed_files = 5, .errors = 0},
                         .app_id = kAppId,
                         .keyring = keyring_};
    const auto sent = done.send();
    EXPECT_EQ(sent.has_value(), !c.stays);
    EXPECT_EQ(wipe_pending(data_.path()), c.stays);
    // Holds in the maintenance row too, where the confirmation itself stays.
    EXPECT_EQ(signed_in.store->clears(), 1);
    EXPECT_FALSE(signed_in.store->held());
    ASSERT_EQ(scripted->calls_of<protocol::testing::call::DeviceWipeDone>().size(), 1u);
    // The maintenance row leaves its confirmation behind; it is removed so that the next row
    // starts without one.
    remove_pending(data_.path(), kAppId, keyring_);
  }
}

}  // namespace
}  // namespace corvessa::service::wipe
