/*
 * Follows one wipe from the server's order to its confirmation: a synchronised account is told to
 * wipe, the service reports the order, the test carries it out, and sending the confirmation
 * clears what was kept for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "service/sync_service.h"
#include "service/testing/service_setup.h"
#include "service/wipe/pending.h"

namespace corvessa::service {
namespace {

using engine::events::EngineState;
using testing::ServiceSetup;

// Holds the setup's mutex for the whole scan, since events can still arrive while the test polls.
bool wipe_heard(ServiceSetup& setup) {
  std::lock_guard lock(setup.mutex);
  return std::ranges::any_of(setup.heard, [](const ServiceEvent& event) {
    const auto* notice = std::get_if<ServiceNotice>(&event.body);
    return notice != nullptr && *notice == ServiceNotice::DeviceWipeRequested{};
  });
}

TEST(SyncServiceWipeTest, AServersWipeOrderEmptiesFolderAndDataAndTheConfirmationForgetsAll) {
  ServiceSetup setup;
  setup.poll_ms = 600'000;
  setup.archive->put_file("Documenti/lettera.txt", "cara Anna");
  setup.dir.mkdir("dati/EBWebView");
  setup.dir.mkdir("cache");
  setup.dir.write("cache/anteprima", "a");
  setup.gate.serve("POST", "/device/wipe-done", 200, "{}");
  auto service = setup.start();
  ASSERT_TRUE(service.has_value());
  ASSERT_TRUE(
      ServiceSetup::eventually([&] { return setup.dir.exists("radice/Documenti/lettera.txt"); }));
  setup.dir.write("radice/foto.jpg", "f");
  // Waits for both directions, so that the wipe meets one file from the server and one made
  // locally.
  ASSERT_TRUE(
      ServiceSetup::eventually([&] { return setup.archive->content("foto.jpg").has_value(); }));

  // From here on the account request is refused with `device_wipe`; the round the command sets off
  // runs into it.
  setup.gate.serve("GET", "/account", 403, R"({"error":{"code":"device_wipe","message":"w"}})");
  service->send(Command::SyncNow{});
  ASSERT_TRUE(ServiceSetup::eventually([&] { return wipe_heard(setup); }));
  EXPECT_TRUE(service->status().wipe_requested);

  // Consumes the service, so `service` must not be used afterwards.
  wipe::PendingWipeDone pending = SyncService::wipe(std::move(*service),
                                                    {.protected_paths = {setup.data_dir()},
                                                     .extra_dirs = {setup.dir.at("cache")},
                                                     .home = setup.dir.at("casa")},
                                                    setup.keyring);
  EXPECT_TRUE(setup.dir.names("radice").empty());
  EXPECT_TRUE(setup.dir.names("cache").empty());
  // The pending file stays because the confirmation has not been sent yet; `EBWebView` stays even
  // after that.
  EXPECT_EQ(setup.dir.names("dati"),
            (std::vector<std::string>{std::string(wipe::kPendingFile), "EBWebView"}));
  // These are `lettera.txt` and `foto.jpg`; the file emptied out of `cache` is not in this count.
  EXPECT_EQ(pending.report.removed_files, 2u);
  EXPECT_EQ(pending.report.errors, 0u);

  EXPECT_TRUE(pending.send());
  EXPECT_EQ(setup.dir.names("dati"), std::vector<std::string>{"EBWebView"});
  EXPECT_EQ(setup.stored(), std::nullopt);
  EXPECT_EQ(
      setup.keyring->secret(std::string(ServiceSetup::kAppId), std::string(wipe::kPendingAccount)),
      std::nullopt);
  const auto confirmations = std::ranges::count_if(setup.server.requests(), [](const auto& r) {
    return r.path == std::string(ServiceSetup::kApiPath) + "/device/wipe-done";
  });
  EXPECT_EQ(confirmations, 1);
}

}  // namespace
}  // namespace corvessa::service
