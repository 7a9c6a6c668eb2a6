#include "desktop/bridge/wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/testing/service_app.h"
#include "desktop/text/ui_text.h"
#include "service/wipe/pending.h"

namespace corvessa::desktop::bridge {
namespace {

using service::testing::ServiceSetup;

constexpr std::string_view kWipeOrder = R"({"error":{"code":"device_wipe","message":"w"}})";
// A confirmation the server cannot take now, and would later.
constexpr std::string_view kNotNow = R"({"error":{"code":"internal","message":"x"}})";

class WipeTest : public ::testing::Test {
 protected:
  settings::Settings settings() const { return settings::load(*s.t.paths); }
  std::string data_dir() const { return s.t.paths->data_dir()->string(); }
  std::size_t confirmations() const {
    return std::ranges::count_if(s.archive.server.requests(), [](const auto& r) {
      return r.path == std::string(ServiceSetup::kApiPath) + "/device/wipe-done";
    });
  }
  // Every thread of the desktop layer holds a clone of the handle, and so
  // does a running service.
  bool threads_ended() const {
    return ServiceSetup::eventually([&] { return s.t.app.use_count() == 1; });
  }
  std::optional<std::string> stored_credentials() const {
    return s.t.keyring->secret(std::string(app_config::kIdentifier),
                               s.archive.url() + " " + std::string(ServiceSetup::kEmail));
  }
  // A service that has brought the archive's one file.
  void run_service() {
    s.archive.archive->put_file("Documenti/lettera.txt", "cara Anna");
    start_from_settings(s.t.app);
    ASSERT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status.has_value(); }));
    send(*s.t.app, service::Command::SyncNow{});
    ASSERT_TRUE(ServiceSetup::eventually([&] {
      return std::filesystem::exists(std::filesystem::path(s.root()) / "Documenti/lettera.txt");
    }));
  }
  void order_wipe() {
    s.archive.gate.serve("GET", "/account", 403, std::string(kWipeOrder));
    send(*s.t.app, service::Command::SyncNow{});
  }
  // A confirmation left by an earlier run for these credentials.
  void leave_pending(const protocol::StoredCredentials& credentials) {
    auto pending = service::wipe::Pending::make(credentials, {.removed_files = 2}, 1'800'000'000);
    ASSERT_TRUE(pending);
    ASSERT_TRUE(service::wipe::save_pending(data_dir(), std::string(app_config::kIdentifier),
                                            *pending, s.t.keyring));
  }

  testing::ServiceApp s;
};

TEST_F(WipeTest, AWipeOrderEmptiesTheFolderForgetsTheAccountAndIsConfirmed) {
  s.archive.gate.serve("POST", "/device/wipe-done", 200, "{}");
  run_service();
  order_wipe();
  ASSERT_TRUE(ServiceSetup::eventually([&] { return settings().wiped == true; }));
  ASSERT_TRUE(threads_ended());

  EXPECT_EQ(status(*s.t.app), StatusResponse{});
  const settings::Settings after = settings();
  EXPECT_EQ(after.server_url, std::nullopt);
  EXPECT_EQ(after.email, std::nullopt);
  EXPECT_EQ(after.local_root, std::nullopt);
  EXPECT_EQ(after.last_server_url, s.archive.url());
  EXPECT_TRUE(after.device_id.has_value());
  EXPECT_TRUE(std::filesystem::is_empty(s.root()));

  AppState& state = s.t.app->state;
  EXPECT_TRUE(state.activity.with([](auto& a) { return a.empty(); }));
  EXPECT_TRUE(state.attention.with([](auto& a) { return a.empty(); }));
  EXPECT_TRUE(state.web_todos.with([](auto& w) { return w.empty(); }));
  EXPECT_EQ(state.engine_state.with([](auto& e) { return e; }), std::nullopt);
  EXPECT_FALSE(state.wipe_started);

  // The wipe's own; the engine's stop for the wipe has its notification too.
  const ui_text::Lang lang = ui_text::lang_from_setting(std::nullopt);
  const testing::FakeNotifier::Shown wiped{ui_text::tr(lang, "notification.title"),
                                           ui_text::tr(lang, "notify.device_wiped")};
  EXPECT_EQ(std::ranges::count(s.t.notifier->shown(), wiped), 1);
  s.t.ui->run_all();
  EXPECT_TRUE(std::ranges::count(s.t.windows->requests(), std::string("show main")) > 0);

  EXPECT_EQ(confirmations(), 1u);
  EXPECT_FALSE(service::wipe::wipe_pending(data_dir()));
  EXPECT_EQ(stored_credentials(), std::nullopt);
}

TEST_F(WipeTest, AnUndeliveredConfirmationIsTriedTenTimesWithGrowingWaits) {
  s.archive.gate.serve("POST", "/device/wipe-done", 500, std::string(kNotNow));
  run_service();
  order_wipe();
  ASSERT_TRUE(ServiceSetup::eventually([&] { return settings().wiped == true; }));
  ASSERT_TRUE(threads_ended());

  EXPECT_EQ(confirmations(), 10u);
  EXPECT_EQ(s.t.clock->sleeps(),
            std::vector<std::uint64_t>(kWipeRetryWaitsMs.begin(), kWipeRetryWaitsMs.end()));
  // Left for the next start of the application.
  EXPECT_TRUE(service::wipe::wipe_pending(data_dir()));
}

TEST_F(WipeTest, AtStartAConfirmationOfTheStoredAccountForgetsItBeforeTheServiceStarts) {
  s.archive.gate.serve("POST", "/device/wipe-done", 200, "{}");
  leave_pending(s.archive.credentials());

  resume_pending_wipe(s.t.app);
  EXPECT_EQ(stored_credentials(), std::nullopt);
  EXPECT_EQ(settings().wiped, true);
  EXPECT_EQ(settings().last_server_url, s.archive.url());
  start_from_settings(s.t.app);
  EXPECT_EQ(status(*s.t.app), StatusResponse{});

  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(confirmations(), 1u);
  EXPECT_FALSE(service::wipe::wipe_pending(data_dir()));
}

TEST_F(WipeTest, AtStartAConfirmationOfAnotherAccountIsOnlySentAgain) {
  s.archive.gate.serve("POST", "/device/wipe-done", 500, std::string(kNotNow));
  protocol::StoredCredentials other = s.archive.credentials();
  other.refresh_token = protocol::Secret("un altro");
  leave_pending(other);
  // Made anyway by the first attempt.
  (void)settings::device_id(*s.t.paths);
  const settings::Settings before = settings();

  resume_pending_wipe(s.t.app);
  ASSERT_TRUE(threads_ended());

  EXPECT_EQ(settings(), before);
  EXPECT_TRUE(stored_credentials().has_value());
  EXPECT_EQ(confirmations(), 9u);
  EXPECT_EQ(s.t.clock->sleeps(),
            std::vector<std::uint64_t>(kWipeRetryWaitsMs.begin(), kWipeRetryWaitsMs.end()));
}

TEST_F(WipeTest, WithNothingPendingTheStartGoesOnUntouched) {
  const settings::Settings before = settings();
  resume_pending_wipe(s.t.app);
  EXPECT_EQ(s.t.app.use_count(), 1);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(confirmations(), 0u);
}

TEST_F(WipeTest, TheGuardKeepsTheApplicationsFoldersAndTheHome) {
  const service::wipe::WipeGuard guard = wipe_guard(*s.t.paths);
  EXPECT_EQ(guard.protected_paths,
            (std::vector<std::string>{data_dir(), s.t.paths->config_dir()->string()}));
  EXPECT_TRUE(guard.extra_dirs.empty());
  EXPECT_EQ(guard.home, s.t.paths->home()->string());
  s.t.paths->home_.reset();
  s.t.paths->config_.reset();
  EXPECT_EQ(wipe_guard(*s.t.paths).protected_paths, std::vector<std::string>{data_dir()});
  EXPECT_EQ(wipe_guard(*s.t.paths).home, std::nullopt);
}

}  // namespace
}  // namespace corvessa::desktop::bridge
