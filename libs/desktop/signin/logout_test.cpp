/*
 * Signs out of an application in each state the service slot can be found in: an error, a running
 * service, a start in flight, and a restart still waiting for its old service. Each test prepares
 * that state, calls logout, then checks that the account is gone from the settings and the
 * keyring, that the lists are empty and that the slot says stopped. Where a start is held back,
 * logout runs on a second thread, so that the test can watch it wait and then let the start go.
 * One test deliberately uses up the whole wait for starts and so takes at least 15 seconds.
 */
#include "desktop/signin/logout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/bridge/workers.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/held_start.h"
#include "desktop/testing/service_app.h"
#include "desktop/testing/test_app.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::signin {
namespace {

using namespace std::chrono_literals;
using engine::events::EngineState;
using service::ServiceError;
using service::testing::ServiceSetup;

// Puts something into every list a sign-out must empty, as otherwise expect_lists_cleared would
// pass without any clearing. What the event says does not matter.
void fill_lists(App& app) {
  const auto event = std::make_shared<const service::ServiceEvent>(service::ServiceEvent{
      .perimeter = std::nullopt,
      .space = std::nullopt,
      .body = service::ServiceNotice(service::ServiceNotice::WorkspacesAvailable{})});
  app.state.engine_state.with([](auto& state) { state = EngineState::Idle{}; });
  app.state.activity.with([&](auto& list) { list.push_back(Logged{.at = 1, .event = event}); });
  app.state.attention.with(
      [&](auto& map) { map.emplace("/a.txt", Logged{.at = 1, .event = event}); });
  app.state.web_todos.with([](auto& list) { list.push_back(service::WebTodoItem{.count = 2}); });
}

void expect_lists_cleared(App& app) {
  EXPECT_EQ(app.state.engine_state.with([](auto& state) { return state; }), std::nullopt);
  EXPECT_TRUE(app.state.activity.with([](auto& list) { return list.empty(); }));
  EXPECT_TRUE(app.state.attention.with([](auto& map) { return map.empty(); }));
  EXPECT_TRUE(app.state.web_todos.with([](auto& list) { return list.empty(); }));
}

// Looks at the slot through with, as starter threads may be changing it at the same moment.
bool stopped(App& app) {
  return app.state.slot.with(
      [](const Slot& slot) { return std::holds_alternative<slot::Stopped>(slot); });
}

TEST(LogoutTest, WithoutAnAccountTheDesktopIsStillCleared) {
  desktop::testing::TestApp t;
  fill_lists(*t.app);
  // An error in the slot means there is no service to take, so logout goes through the settings.
  // They name no account, and that counts as success.
  t.app->state.slot.with([](Slot& slot) { slot = ServiceError(ServiceError::Kind::kNetwork); });

  EXPECT_TRUE(logout(*t.app));
  expect_lists_cleared(*t.app);
  EXPECT_TRUE(stopped(*t.app));
  // Runs the queued UI work by hand, so that the views have received the notice before they are
  // asked.
  t.ui->run_all();
  ASSERT_FALSE(t.views->received().empty());
  EXPECT_EQ(t.views->received().back().name, "service-changed");
}

class AccountLogoutTest : public ::testing::Test {
 protected:
  // Makes and stores the identifier before any sign-out, so that expect_signed_out can check that
  // forgetting the account does not forget the device.
  AccountLogoutTest() { device_id = settings::device_id(*s.t.paths); }

  void expect_signed_out() {
    const settings::Settings settings = settings::load(*s.t.paths);
    EXPECT_EQ(settings.server_url, std::nullopt);
    EXPECT_EQ(settings.email, std::nullopt);
    EXPECT_EQ(settings.local_root, std::nullopt);
    // forget_account copies the address before clearing it; in the other order there would be
    // nothing left to keep.
    EXPECT_EQ(settings.last_server_url, s.archive.url());
    EXPECT_EQ(settings.device_id, device_id);
    // The secret is looked up by server address and e-mail joined with a space. The name must
    // match the one used for storing, or this check would pass without proving anything.
    EXPECT_EQ(s.t.keyring->secret(std::string(app_config::kIdentifier),
                                  s.archive.url() + " " + std::string(ServiceSetup::kEmail)),
              std::nullopt);
    EXPECT_TRUE(stopped(*s.t.app));
    expect_lists_cleared(*s.t.app);
  }
  std::size_t server_sign_outs() const {
    std::size_t count = 0;
    for (const auto& request : s.archive.server.requests()) {
      // The comparison adds 1 for a matching path and 0 for any other.
      count += request.path == std::string(ServiceSetup::kApiPath) + "/auth/logout";
    }
    return count;
  }

  desktop::testing::ServiceApp s;
  std::string device_id;
};

TEST_F(AccountLogoutTest, TheRunningServiceSignsOut) {
  s.archive.gate.serve("POST", "/auth/logout", 200, "{}");
  bridge::start_from_settings(s.t.app);
  // The start works in the background. Signing out before the service is in the slot would test
  // the path without a service instead.
  ASSERT_TRUE(
      ServiceSetup::eventually([&] { return bridge::status(*s.t.app).status.has_value(); }));
  fill_lists(*s.t.app);

  EXPECT_TRUE(logout(*s.t.app));
  expect_signed_out();
  EXPECT_EQ(server_sign_outs(), 1u);
}

TEST_F(AccountLogoutTest, TheServersRefusalIsAnsweredAfterTheLocalSignOut) {
  s.archive.gate.serve("POST", "/auth/logout", 403,
                       R"({"error":{"code":"forbidden","message":"non ammesso"}})");
  // No service was started, so this goes through logout_offline. Its error is held back until the
  // local steps have run, which is why the account is gone despite the 403.
  const auto result = logout(*s.t.app);
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().server(), nullptr);
  EXPECT_EQ(result.error().server()->code, protocol::ErrorCode::kForbidden);
  expect_signed_out();
}

TEST_F(AccountLogoutTest, AStartInFlightGivesUpAndTheSettingsAccountIsSignedOut) {
  s.archive.gate.serve("POST", "/auth/logout", 200, "{}");
  std::promise<void> release;
  // A shared future can be copied, so the start function holds a copy of its own to wait on.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> began;
  auto began_future = began.get_future();
  const bridge::StartParts parts{
      .start =
          [&began, released](const std::shared_ptr<App>&, const settings::Account&) {
            // A promise can be set only once, so a second call of this start function would throw
            // here.
            began.set_value();
            released.wait();
            return bridge::StartResult(std::unexpected(ServiceError(ServiceError::Kind::kNetwork)));
          },
      .secret_service_missing = [] { return false; }};
  bridge::start_from_settings(s.t.app, parts);
  ASSERT_EQ(began_future.wait_for(5s), std::future_status::ready);

  // The clean-up waits for the start, which would open the state folder
  // again behind it.
  auto signed_out = std::async(std::launch::async, [&] { return logout(*s.t.app); });
  // Still waiting after 300 ms, and no request sent: the sign-out is held by the start and has not
  // reached the server.
  EXPECT_EQ(signed_out.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(server_sign_outs(), 0u);

  release.set_value();
  // 10 s is less than kStartsWait, so finishing in time shows that the sign-out went on when the
  // start ended and did not just run out its 15 s.
  ASSERT_EQ(signed_out.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(signed_out.get());
  expect_signed_out();
  EXPECT_EQ(server_sign_outs(), 1u);
  // The start ended before the sign-out and left the slot as the sign-out did.
  EXPECT_FALSE(ServiceSetup::eventually([&] { return !stopped(*s.t.app); }, 500ms));
}

TEST_F(AccountLogoutTest, ASignOutEndsWithinItsBoundWhateverAStartIsDoing) {
  s.archive.gate.serve("POST", "/auth/logout", 200, "{}");
  // A start that never gets through, as one on a mount that does not answer.
  desktop::testing::HeldStart held;
  bridge::start_from_settings(s.t.app, held.parts());
  ASSERT_TRUE(held.began());

  const auto began = std::chrono::steady_clock::now();
  auto signed_out = std::async(std::launch::async, [&] { return logout(*s.t.app); });
  // 15 s for the starts plus 10 s for the rest gives the 25 s that logout promises. The held start
  // never goes idle, so the first wait spends its whole share and the wait for stoppers is
  // skipped.
  ASSERT_EQ(signed_out.wait_for(kStartsWait + 10s), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(signed_out.get());
  expect_signed_out();
  // The starts' share of the bound, and the server's sign-out on top.
  EXPECT_LT(took, kStartsWait + 10s);

  held.release();
  // The start now ends long after the sign-out. take_slot has moved the generation on, so for the
  // 500 ms watched here its result must not appear in the slot.
  EXPECT_FALSE(ServiceSetup::eventually([&] { return !stopped(*s.t.app); }, 500ms));
}

TEST_F(AccountLogoutTest, AStarterWaitingForTheOldServicesStopEndsWithTheSignOut) {
  s.archive.gate.serve("POST", "/auth/logout", 200, "{}");
  bridge::start_from_settings(s.t.app);
  ASSERT_TRUE(
      ServiceSetup::eventually([&] { return bridge::status(*s.t.app).status.has_value(); }));
  // A restart whose old service stops only when its engine's round ends.
  s.hold_account_reads();
  // Sets off a round that blocks on the held account read, so the old service cannot finish
  // stopping until the read is released.
  bridge::send(*s.t.app, service::Command::SyncNow{});
  ASSERT_TRUE(s.account_read_held());
  desktop::testing::HeldStart held;
  bridge::start_from_settings(s.t.app, held.parts());

  auto signed_out = std::async(std::launch::async, [&] { return logout(*s.t.app); });
  // The starter sees that it is no longer wanted, while the old engine runs.
  EXPECT_TRUE(bridge::work_of(*s.t.app)->starters.wait_idle_for(5s));
  // The starter gave up while waiting for the old service, before it ever called its start
  // function.
  EXPECT_EQ(held.calls(), 0);
  // Lets the old engine's round end, so that the sign-out need not wait for its deadline.
  s.release_account_reads();
  ASSERT_EQ(signed_out.wait_for(kStartsWait + 10s), std::future_status::ready);
  EXPECT_TRUE(signed_out.get());
  expect_signed_out();
}

}  // namespace
}  // namespace corvessa::desktop::signin
