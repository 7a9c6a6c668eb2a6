/*
 * Opens a real sync service through start_from_settings, against the archive that the ServiceApp
 * holds, and watches it from outside: through status(), the events the views received and the
 * files on either side. Starters, stoppers and the service work on threads of their own, so a test
 * polls with eventually before it checks what depends on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/write.h"
#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/service_app.h"

namespace corvessa::desktop::bridge {
namespace {

using service::testing::ServiceSetup;

// With a path, the payload's own path must equal it. Without one, an event that carries a
// perimeter does not count, so a "state_changed" is found only if it has no such key.
bool page_got(const testing::TestApp& t, std::string_view type, std::string_view path = "") {
  return std::ranges::any_of(t.views->received(), [&](const WebEvent& e) {
    if (e.name != "engine-event") return false;
    const base::json::Value* got_type = e.payload.find("type");
    if (got_type == nullptr || *got_type->as_string() != type) return false;
    if (path.empty()) return e.payload.find("perimeter") == nullptr;
    const base::json::Value* got_path = e.payload.find("path");
    return got_path != nullptr && *got_path->as_string() == path;
  });
}

TEST(BridgeServiceTest, AServiceStartedFromTheSettingsSyncsAndTellsThePages) {
  testing::ServiceApp s;
  s.archive.archive->put_file("Documenti/lettera.txt", "cara Anna");
  start_from_settings(s.t.app);
  EXPECT_TRUE(status(*s.t.app).starting);
  ASSERT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status.has_value(); }))
      << base::json::write_compact(status(*s.t.app).to_json());
  EXPECT_TRUE(running(*s.t.app));

  // The first round waits for a random part of the poll interval otherwise.
  send(*s.t.app, service::Command::SyncNow{});
  const std::filesystem::path letter = std::filesystem::path(s.root()) / "Documenti/lettera.txt";
  ASSERT_TRUE(ServiceSetup::eventually([&] { return std::filesystem::exists(letter); }));

  ASSERT_TRUE(ServiceSetup::eventually([&] {
    s.t.ui->run_all();
    return page_got(s.t, "item_synced", "Documenti/lettera.txt") && page_got(s.t, "state_changed");
  }));
  EXPECT_TRUE(s.t.app->state.engine_state.with([](auto& state) { return state.has_value(); }));
  EXPECT_TRUE(s.t.app->state.activity.with([](auto& activity) {
    return std::ranges::any_of(activity, [](const Logged& entry) {
      return entry.event->to_json().find("type")->as_string()->starts_with("item_synced");
    });
  }));

  EXPECT_TRUE(base::json::write_compact(status(*s.t.app).to_json())
                  .starts_with(R"({"configured":true,"starting":false,"status":{"state":)"));
  send_from(*s.t.app, service::Command::Pause{}, CommandSource::kTrayPanel);
  EXPECT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status->paused; }));

  // The slot is empty and the engine state reset by the time stop returns. Waiting for the future
  // first lets the checks below also catch a state put back while the service was shutting down.
  EXPECT_EQ(stop(*s.t.app).wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(running(*s.t.app));
  EXPECT_EQ(s.t.app->state.engine_state.with([](auto& state) { return state; }), std::nullopt);
}

// The exclusion is saved after bridge::start has returned, so the service was opened without it.
// It learns of it from the starter's put, which loads the settings again and sends SetProtection.
TEST(BridgeServiceTest, ProtectionSavedWhileTheServiceStartsIsTheOneItUses) {
  testing::ServiceApp s;
  const StartParts parts{
      .start =
          [](const std::shared_ptr<App>& app, const settings::Account& account) {
            StartResult started = start(app, account);
            // Saved while the slot still says starting, where its command goes
            // to no service.
            EXPECT_TRUE(settings::update(*app->paths, [](settings::Settings& settings) {
              settings.exclusions = std::vector<std::string>{"*.segreto"};
            }));
            return started;
          },
      .secret_service_missing = [] { return false; }};
  start_from_settings(s.t.app, parts);
  ASSERT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status.has_value(); }));

  const std::filesystem::path root(s.root());
  // Written before nota.txt, so that once nota.txt is in the archive, a missing nota.segreto was
  // held back and not merely overlooked by an early round.
  std::ofstream(root / "nota.segreto") << "da non caricare";
  std::ofstream(root / "nota.txt") << "da caricare";
  send(*s.t.app, service::Command::SyncNow{});
  ASSERT_TRUE(
      ServiceSetup::eventually([&] { return s.archive.archive->find("nota.txt").has_value(); }));
  EXPECT_FALSE(s.archive.archive->find("nota.segreto").has_value());
}

class RestartBurstTest : public ::testing::TestWithParam<int> {};

// Each start moves the generation on twice, in take_slot and when Starting goes into the slot: 3
// starts move it by 6. The held engine keeps the first service's stopper counted, so the starters
// sit in wait_for_stops, where all but the newest find themselves superseded and never call start.
TEST_P(RestartBurstTest, EndsWithOneRunningServiceOfTheNewestStart) {
  testing::ServiceApp s;
  start_from_settings(s.t.app);
  ASSERT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status.has_value(); }));
  // The running service's stop waits for its engine, held in a round.
  s.hold_account_reads();
  send(*s.t.app, service::Command::SyncNow{});
  ASSERT_TRUE(s.account_read_held());
  const auto server_reads = [&] {
    return std::ranges::count_if(s.archive.server.requests(),
                                 [](const auto& r) { return r.path.ends_with("/server-info"); });
  };
  // Counted once the first service is open, so that its own reads drop out of the difference.
  const auto reads_before = server_reads();

  for (int i = 0; i < GetParam(); ++i) start_from_settings(s.t.app);
  EXPECT_TRUE(status(*s.t.app).starting);
  s.release_account_reads();

  ASSERT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status.has_value(); },
                                       std::chrono::seconds(60)))
      << base::json::write_compact(status(*s.t.app).to_json());
  EXPECT_EQ(status(*s.t.app).error, std::nullopt);
  // Only the newest start opened a service; the others gave up before.
  EXPECT_EQ(server_reads() - reads_before, 1);
}

INSTANTIATE_TEST_SUITE_P(Bursts, RestartBurstTest, ::testing::Values(2, 3, 10));

}  // namespace
}  // namespace corvessa::desktop::bridge
