/*
 * Signs accounts out against a test server and checks what remains of the credentials, the
 * account's state, the folder's marker and the documents. The fixture supplies a server that
 * accepts the sign-out and a service that has come to rest; its tests then let the server answer,
 * hang or refuse. Hanging is done with a promise the test fulfils itself, which fixes what happens
 * before and after the release. The last test uses a real keyring and an engine that outlives its
 * sign-out, while the same account signs in again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "service/account/binding.h"
#include "service/account/state_dir.h"
#include "service/signin/system_keychain.h"
#include "service/sync_service.h"
#include "service/testing/service_setup.h"

namespace corvessa::service {
namespace {

using namespace std::chrono_literals;
using engine::events::EngineState;
using testing::ServiceSetup;
using Op = testing::LatchedKeyBackend::Op;
using Clock = std::chrono::steady_clock;

class SyncServiceSignOutTest : public ::testing::Test {
 protected:
  SyncServiceSignOutTest() {
    // The loop stays idle between the test's steps.
    setup.poll_ms = 600'000;
    setup.gate.serve("POST", "/auth/logout", 200, "{}");
  }

  // Returns after waiting for idle, which the first test relies on when it looks for the
  // downloaded letter straight away. EXPECT is used because gtest's ASSERT works only in functions
  // returning void.
  SyncService started() {
    auto service = setup.start();
    EXPECT_TRUE(service.has_value());
    EXPECT_TRUE(
        ServiceSetup::eventually([&] { return service->status().state == EngineState::Idle{}; }));
    return std::move(*service);
  }

  int sign_outs() const {
    int n = 0;
    for (const auto& r : setup.server.requests()) {
      // The comparison adds 0 or 1. Every request to the path counts, including one the server
      // turned down.
      n += r.path == std::string(ServiceSetup::kApiPath) + "/auth/logout";
    }
    return n;
  }

  void expect_signed_out_locally() const {
    EXPECT_EQ(setup.stored(), std::nullopt);
    // Rebuilt from the server, address and folder the service was started with, so it leads to the
    // same state.
    EXPECT_FALSE(account::state_exists(
        setup.data_dir(),
        account::Binding::normalised(setup.url(), ServiceSetup::kEmail, setup.root())));
    EXPECT_FALSE(setup.dir.exists("radice/.~sync-owner"));
  }

  ServiceSetup setup;
};

TEST_F(SyncServiceSignOutTest, AnAnsweringServerSignsOutAndTheDocumentsStay) {
  setup.archive->put_file("lettera.txt", "cara Anna");
  SyncService service = started();
  ASSERT_TRUE(setup.dir.exists("radice/lettera.txt"));

  EXPECT_TRUE(SyncService::logout(std::move(service)));
  EXPECT_EQ(sign_outs(), 1);
  expect_signed_out_locally();
  EXPECT_EQ(setup.dir.read("radice/lettera.txt"), "cara Anna");
  EXPECT_EQ(
      setup.log_lines_with("disconnessione: credenziali e stato locale dell'account eliminati")
          .size(),
      1u);
  EXPECT_TRUE(setup.log_lines_with("motore fermato in ritardo").empty());
}

TEST_F(SyncServiceSignOutTest, AHangingServerIsLeftBehindAndItsLateRenewalSavesNothing) {
  SyncService service = started();
  // The sign-out meets an expired token, and the renewal hangs.
  setup.gate.expire();
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  setup.gate.on_refresh([answered] { answered.wait(); });
  // Taken before the sign-out, so that the last comparison reveals a save made by the late
  // renewal.
  const int saves = setup.keyring->started(Op::kSet);

  const auto start = Clock::now();
  EXPECT_TRUE(SyncService::logout(std::move(service), {.server = 500ms}));
  const auto took = Clock::now() - start;
  // At least 500 ms shows that the server's bound was waited out. Staying under 3 s shows that the
  // sign-out did not wait for the renewal, which is released only further down.
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 3s);
  expect_signed_out_locally();

  answer.set_value();
  // Two requests: the first carried the expired token, the second follows the renewal.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return sign_outs() == 2; }));
  // Gives an unwanted save time to happen before its absence is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(setup.gate.renewals(), 1);
  EXPECT_EQ(setup.stored(), std::nullopt);
  EXPECT_EQ(setup.keyring->started(Op::kSet), saves);
}

TEST_F(SyncServiceSignOutTest, AServerRefusalIsReturnedOnceTheLocalStateIsGone) {
  // Takes the place of the 200 answer set up by the fixture.
  setup.gate.serve("POST", "/auth/logout", 403,
                   R"({"error":{"code":"forbidden","message":"non ammesso"}})");
  const auto result = SyncService::logout(started());
  ASSERT_FALSE(result);
  // Must hold before the next line dereferences the pointer.
  ASSERT_NE(result.error().server(), nullptr);
  EXPECT_EQ(result.error().server()->code, protocol::ErrorCode::kForbidden);
  expect_signed_out_locally();
}

// Needs the private keyring that the "keyring" test label starts.
TEST(RealKeyringSignOutTest, AnEngineLeftRunningSendsNothingOnceTheAccountSignsInAgain) {
  if (std::getenv("CORVESSA_KEYRING_SESSION") == nullptr) {
    GTEST_SKIP() << "needs the private keyring session (ctest -L keyring)";
  }
  ServiceSetup setup;
  setup.poll_ms = 600'000;
  setup.gate.serve("POST", "/auth/logout", 200, "{}");
  const std::string service_name = "it.corvessa.test.signout";
  // Has to match the key the store files its entry under, since the test reads and removes that
  // entry directly.
  const std::string entry = setup.url() + " " + std::string(ServiceSetup::kEmail);
  auto store = signin::KeychainTokenStore::create(service_name, setup.url(), ServiceSetup::kEmail);
  store->save(setup.credentials());
  auto service = setup.start_from(store);
  ASSERT_TRUE(service);
  ASSERT_TRUE(
      ServiceSetup::eventually([&] { return service->status().state == EngineState::Idle{}; }));

  // The engine's next round meets an expired token, and its renewal hangs
  // past the sign-out's bounds.
  std::atomic<bool> renewing{false};
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  setup.gate.on_refresh([&renewing, answered] {
    renewing = true;
    answered.wait();
  });
  setup.gate.expire();
  service->send(Command::SyncNow{});
  // Goes on only when the engine is held inside the renewal, so that the 200 ms engine bound below
  // is sure to run out.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return renewing.load(); }));
  EXPECT_TRUE(SyncService::logout(std::move(*service), {.engine = 200ms, .server = 300ms}));

  // The same account signs in again on this computer.
  protocol::StoredCredentials again = setup.credentials();
  again.refresh_token = protocol::Secret("di-nuovo-refresh");
  again.access_token = protocol::Secret("di-nuovo-accesso");
  signin::KeychainTokenStore::create(service_name, setup.url(), ServiceSetup::kEmail)->save(again);
  // Counted before the renewal is released: the service is signed out, so a request after this
  // point can only come from the engine left behind.
  const std::size_t before = setup.server.requests().size();
  answer.set_value();
  std::this_thread::sleep_for(1s);

  const auto requests = setup.server.requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    ADD_FAILURE() << "sent after the sign-out: " << requests[i].method << " " << requests[i].path;
  }
  signin::SystemKeychain keychain;
  const auto kept = keychain.get(service_name, entry);
  ASSERT_TRUE(kept && *kept) << (kept ? "no entry" : kept.error());
  // The new sign-in's token is still there, so the old engine's renewal has not overwritten the
  // entry.
  EXPECT_NE(kept->value().find("di-nuovo-refresh"), std::string::npos);
  EXPECT_TRUE(keychain.remove(service_name, entry));
}

}  // namespace
}  // namespace corvessa::service
