/*
 * Checks both sign-outs and the time limit they rest on, with a loopback server, temporary folders
 * and a keyring backend held in memory. The SignOutTest fixture builds a complete signed-in
 * account first, so that each later absence proves a deletion. The hardest case is a server that
 * hangs: the tests keep the abandoned call blocked through a promise, look at the local state,
 * then release it and watch what it still does. The plain tests at the end cover the running
 * service's steps one at a time.
 */
#include "service/logout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/testing/patience.h"
#include "http/testing/loopback_server.h"
#include "http/testing/signed_in_client.h"
#include "http/testing/token_gate.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/scripted_sync_api.h"
#include "service/account/folder_owner.h"
#include "service/account/logo_cache.h"
#include "service/call_within.h"
#include "service/signin/client_options.h"
#include "service/signin/keychain_token_store.h"
#include "service/testing/latched_key_backend.h"

namespace corvessa::service {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempDir;
using protocol::Secret;
using protocol::StoredCredentials;
using testing::LatchedKeyBackend;
using Op = LatchedKeyBackend::Op;
using Clock = std::chrono::steady_clock;

constexpr const char* kAppId = "it.corvessa.test.logout";
constexpr const char* kEmail = "anna@example.it";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";

TEST(CallWithinTest, GivesTheResultInTimeAndNoneAfterwards) {
  EXPECT_EQ(call_within(1s, [] { return 42; }), 42);

  // The worker waits on its own copy of the shared future, so it stays blocked until the test sets
  // the promise.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto start = Clock::now();
  EXPECT_EQ(call_within(50ms,
                        [released] {
                          released.wait();
                          return 1;
                        }),
            std::nullopt);
  // The promise is set only below, so a call_within that joined its worker would hang here instead
  // of returning after about 50 ms.
  EXPECT_LT(Clock::now() - start, 1s);
  release.set_value();

  // An exception in the work does not reach the caller: it gives none, just as a timeout does.
  EXPECT_EQ(call_within(1s, []() -> int { throw std::runtime_error("rotto"); }), std::nullopt);
  EXPECT_EQ(kServerSignOutWait, 10s);
}

// An account with its state folder, folder marker and logo in place.
class SignOutTest : public ::testing::Test {
 protected:
  // The switch lasts beyond a single test, so the suite turns it off again when it ends.
  static void SetUpTestSuite() { signin::set_loopback_http_allowed(true); }
  static void TearDownTestSuite() { signin::set_loopback_http_allowed(false); }

  void SetUp() override {
    gate_.serve("POST", "/auth/logout", 200, "{}");
    // The returned state handle is a temporary that dies with this statement, so no lock is held
    // when the test signs out.
    ASSERT_TRUE(account::open_state(data_.path(), binding()));
    ASSERT_TRUE(account::logo::write(
        data_.path(), false, account::logo::SavedLogo::of(url(), kEmail, "h", "image/png"), kPng));
    store_->save(credentials());
    // Makes sure that the secret really reached the keyring; otherwise its absence after the
    // sign-out would prove nothing.
    ASSERT_TRUE(stored());
  }

  std::string url() const { return server_.url("/archivio"); }
  account::Binding binding() const {
    return account::Binding::normalised(url(), kEmail, folder_.path());
  }
  StoredCredentials credentials() const {
    return {.server_url = url(),
            .account_email = kEmail,
            .device_id = "dev-1",
            .refresh_token = Secret(gate_.refresh_token()),
            .access_token = Secret(gate_.access_token())};
  }
  // Reads the keyring backend directly, without going through the store. The account part of the
  // key is the URL, a space and the email.
  std::optional<std::string> stored() const {
    return keyring_->secret(kAppId, url() + " " + kEmail);
  }
  int sign_outs() const {
    int n = 0;
    // The comparison adds 1 for each matching request. Refused requests count as well, so a
    // sign-out repeated after a renewal gives 2.
    for (const auto& r : server_.requests()) n += r.path == "/archivio/api/sync/v1/auth/logout";
    return n;
  }
  std::expected<void, ServiceError> logout(std::chrono::milliseconds bound) {
    return logout_offline(url(), std::nullopt, store_, data_.path(), kEmail, folder_.path(), bound);
  }
  // The keyring and the store are asked separately, so credentials left in either one are noticed.
  void expect_signed_out_locally() const {
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(store_->load(), std::nullopt);
    EXPECT_FALSE(account::state_exists(data_.path(), binding()));
    EXPECT_FALSE(folder_.exists(".~sync-owner"));
    EXPECT_EQ(account::logo::saved(data_.path(), false, url(), kEmail), std::nullopt);
  }

  TempDir data_;
  TempDir folder_;
  // Declaration order matters from here on: the gate is built on the server, and the store's
  // initialiser calls url(), which needs the server, and uses the keyring.
  http::testing::LoopbackServer server_;
  http::testing::TokenGate gate_{server_, "/archivio/api/sync/v1"};
  std::shared_ptr<LatchedKeyBackend> keyring_ = std::make_shared<LatchedKeyBackend>();
  std::shared_ptr<signin::KeychainTokenStore> store_ =
      signin::KeychainTokenStore::with_backend(kAppId, url(), kEmail, keyring_, 2s);
};

TEST_F(SignOutTest, AServerThatAnswersSignsOutEverywhere) {
  EXPECT_TRUE(logout(5s));
  EXPECT_EQ(sign_outs(), 1);
  expect_signed_out_locally();
}

// The first sign-out request is refused because the token has expired, and the renewal then blocks
// on the future. After 300 ms logout_offline gives up, deletes the local state and reports
// success, while the abandoned call is still waiting inside the renewal.
TEST_F(SignOutTest, AHangingServerIsLeftBehindAndItsLateRenewalSavesNothing) {
  // The sign-out meets an expired token, and the renewal hangs.
  gate_.expire();
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  gate_.on_refresh([answered] { answered.wait(); });

  const auto start = Clock::now();
  EXPECT_TRUE(logout(300ms));
  const auto took = Clock::now() - start;
  // The lower bound shows that the full wait was granted, the upper one that the blocked call was
  // not joined.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  expect_signed_out_locally();

  // From here the abandoned call continues: the renewal succeeds and the sign-out is sent again,
  // which makes two requests with the refused one. The loop polls because this happens on another
  // thread.
  answer.set_value();
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  while (sign_outs() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(sign_outs(), 2);
  // Leaves time for a wrong late save to show up before the keyring is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(gate_.renewals(), 1);
  EXPECT_EQ(stored(), std::nullopt);
  // The one write is the save in SetUp. A second would mean that the renewal had put credentials
  // back after they were deleted.
  EXPECT_EQ(keyring_->started(Op::kSet), 1);
}

TEST_F(SignOutTest, AServerErrorStillSignsOutLocallyAndIsReturned) {
  // Takes the place of the 200 answer that SetUp arranged for the same path.
  gate_.serve("POST", "/auth/logout", 403,
              R"({"error":{"code":"forbidden","message":"non ammesso"}})");
  const auto result = logout(5s);
  ASSERT_FALSE(result);
  // server() is null for an error of another kind, so this must hold before the next line
  // dereferences it.
  ASSERT_NE(result.error().server(), nullptr);
  EXPECT_EQ(result.error().server()->code, protocol::ErrorCode::kForbidden);
  expect_signed_out_locally();
}

TEST_F(SignOutTest, WithoutAFolderTheMarkersStay) {
  // Leaves out the last argument as well, so the default wait applies.
  EXPECT_TRUE(logout_offline(url(), std::nullopt, store_, data_.path(), kEmail, std::nullopt));
  EXPECT_TRUE(folder_.exists(".~sync-owner"));
  EXPECT_FALSE(account::state_exists(data_.path(), binding()));
}

// Unlike in the fixture, the state folder is still open when the sign-out begins, and its handle
// is moved into the parts, as a running service would hand it over.
TEST(SignOutLocallyTest, ARunningServicesPartsAreLetGo) {
  TempDir data;
  TempDir folder;
  http::testing::SignedInClient signed_in;
  const std::string url = "https://archivio.example";
  auto state =
      account::open_state(data.path(), account::Binding::normalised(url, kEmail, folder.path()));
  ASSERT_TRUE(state);
  sign_out_locally({.http = std::shared_ptr<http::HttpSync>(std::move(signed_in.client)),
                    .state_dir = std::move(*state),
                    .data_dir = data.path(),
                    .server_url = url,
                    .email = kEmail,
                    .local_root = folder.path(),
                    .engine_late = true});
  // The one clear comes from closing the client, as sign_out_locally has no store of its own to
  // clear.
  EXPECT_EQ(signed_in.store->clears(), 1);
  EXPECT_FALSE(
      account::state_exists(data.path(), account::Binding::normalised(url, kEmail, folder.path())));
  EXPECT_FALSE(folder.exists(".~sync-owner"));
}

TEST(ServerSignOutTest, AFailureComesBackAsAServiceError) {
  auto api = std::make_shared<protocol::testing::ScriptedSyncApi>();
  // The scripted answers are used up in order: the first call succeeds, the second fails.
  api->answers().logout.push();
  api->answers().logout.push(protocol::ClientError::network("timeout"));
  EXPECT_EQ(server_sign_out(api), (std::expected<void, ServiceError>()));
  // A network error that arrives within the limit is an answer, even with the text "timeout", so
  // the optional holds an error and is not none.
  EXPECT_EQ(server_sign_out(api), std::unexpected(ServiceError(ServiceError::Kind::kNetwork)));
}

// None and success both come out as success; an error passes through unchanged.
TEST(SignOutResultTest, OnlyAFailureInTimeIsAnError) {
  const ServiceError error(ServiceError::Kind::kNetwork);
  EXPECT_TRUE(sign_out_result(std::nullopt));
  EXPECT_TRUE(sign_out_result(std::expected<void, ServiceError>()));
  EXPECT_EQ(sign_out_result(std::unexpected(error)), std::unexpected(error));
}

}  // namespace
}  // namespace corvessa::service
