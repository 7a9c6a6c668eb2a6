/*
 * Brings up what a sync service needs in a test: temporary folders, a log, a loopback archive with
 * its token gate, and a token store over an in-memory keyring. The members build the server side
 * and the store, then the constructor allows plain http, starts the log and saves the credentials.
 * start combines config with a token store and collects the service's events in heard, under
 * mutex. The event callback holds a pointer to the setup, so a service must be gone before its
 * setup is.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/testing/patience.h"
#include "engine/testing/memory_archive.h"
#include "http/testing/archive_front.h"
#include "http/testing/loopback_server.h"
#include "http/testing/token_gate.h"
#include "platform/testing/temp_dir.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"
#include "service/signin/keychain_token_store.h"
#include "service/sync_service.h"
#include "service/testing/latched_key_backend.h"
#include "service/testing/log_lines.h"

namespace corvessa::service::testing {

// One signed-in account on real temporary folders, whose archive model is
// served over loopback HTTP, with the credentials in a keyring in memory.
// Starts real services on it:
//
//   ServiceSetup setup;
//   auto service = setup.start();
//   setup.eventually([&] { return setup.archive->find("a.txt").has_value(); });
class ServiceSetup {
 public:
  static constexpr std::string_view kApiPath = "/archivio/api/sync/v1";
  static constexpr std::string_view kAppId = "it.corvessa.test.service";
  static constexpr std::string_view kEmail = "anna@example.it";

  // The service's server description: trash and device wipe offered.
  static constexpr std::string_view kServerInfo =
      R"({"api_version":"1","server_version":"1.25.0","min_client_version":"1.0.0",)"
      R"("features":["trash","device_wipe"],"auth_methods":[],)"
      R"("upload":{"tus_endpoint":"/tus","max_chunk_size":1048576},)"
      R"("longpoll_max_wait_s":30,"trash":{"page_max":50,"restore_max_items":20}})";

  ServiceSetup() {
    signin::set_loopback_http_allowed(true);
    // Made before the log is set up, whose folder lies inside it.
    dir.mkdir("dati");
    EXPECT_TRUE(logfile::init(dir.at("dati/logs")));
    server.reply("GET", std::string(kApiPath) + "/server-info", 200, std::string(kServerInfo));
    store->save(credentials());
  }
  ~ServiceSetup() { signin::set_loopback_http_allowed(false); }

  std::string url() const { return server.url("/archivio"); }
  std::string data_dir() const { return dir.at("dati"); }
  // The constructor's mkdir covers dati only, not this folder.
  std::string root() const { return dir.at("radice"); }

  protocol::StoredCredentials credentials() const {
    // The tokens are read from the gate at each call, so a copy taken earlier may differ from a
    // later one.
    return {.server_url = url(),
            .account_email = std::string(kEmail),
            .device_id = "dev-1",
            .refresh_token = protocol::Secret(gate.refresh_token()),
            .access_token = protocol::Secret(gate.access_token())};
  }
  // The sign-in credentials as the keyring holds them.
  std::optional<std::string> stored() const {
    // The entry's account is the url, one space and the e-mail, and must match the name the token
    // store gives it. This reads through secret, so it works while gets are held and does not add
    // to their count.
    return keyring->secret(std::string(kAppId), url() + " " + std::string(kEmail));
  }

  // Rounds follow one another quickly, so that the archive's changes arrive
  // within a test's patience.
  ServiceConfig config() const {
    ServiceConfig c{
        .engine = {},
        .server_url = url(),
        .local_root = root(),
        .data_dir = data_dir(),
        .device = {.device_id = "dev-1",
                   .name = "pc",
                   .os_version = "12",
                   .client_version = "1.7.3"},
        .names = {},
        .protection = {.delete_threshold = 10, .confirm_deletes = true, .exclusions = {}},
        .timing = {},
        .app_id = std::string(kAppId)};
    c.engine.backoff_ms = 100;
    c.engine.maintenance_cap_ms = 100;
    // A fixed answer, so that the result does not depend on the machine's network.
    c.timing.fingerprint = [] { return std::optional<std::string>("rete di casa"); };
    c.timing.poll_base_ms = poll_ms;
    // Without jitter the polling interval does not vary from run to run.
    c.timing.poll_jitter_ms = 0;
    c.timing.backoff_cap_ms = 100;
    return c;
  }

  std::expected<SyncService, ServiceError> start() { return start_from(store); }
  // Takes another token store for tests that need one; the configuration stays that of this setup.
  std::expected<SyncService, ServiceError> start_from(
      std::shared_ptr<protocol::TokenStore> credentials) {
    return SyncService::start(config(), std::move(credentials), [this](ServiceEvent event) {
      std::lock_guard lock(mutex);
      heard.push_back(std::move(event));
    });
  }

  // Polls `done` for at most `limit`.
  static bool eventually(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = base::testing::patience()) {
    // The condition is tried before the time is checked, so it runs at least once even with a
    // limit of zero. With a limit of 25 ms it is tried at about 0, 10, 20 and 30 ms before this
    // gives up. It runs without mutex held, so a condition that reads heard must lock it itself.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::vector<std::string> log_lines_with(std::string_view text) const {
    // The qualifier is needed: inside the class the bare name finds this one-argument member, not
    // the free function.
    return testing::log_lines_with(dir, text);
  }

  // Read when config is called, so a change must come before start and does not reach a service
  // already running.
  std::uint64_t poll_ms = 100;
  // Declared before the server and the stores, so the folder is destroyed after them.
  platform::testing::TempDir dir;
  std::shared_ptr<engine::testing::MemoryArchive> archive =
      std::make_shared<engine::testing::MemoryArchive>();
  http::testing::LoopbackServer server;
  http::testing::TokenGate gate{server, std::string(kApiPath)};
  http::testing::ArchiveFront front{gate, archive};
  std::shared_ptr<LatchedKeyBackend> keyring = std::make_shared<LatchedKeyBackend>();
  // Its initialiser uses url, and so server, as well as keyring; both must stay declared above it.
  std::shared_ptr<signin::KeychainTokenStore> store = signin::KeychainTokenStore::with_backend(
      std::string(kAppId), url(), kEmail, keyring, std::chrono::seconds(2));
  // Guards heard, which the event callback fills; hold it while reading there as long as a service
  // runs.
  std::mutex mutex;
  std::vector<ServiceEvent> heard;
};

}  // namespace corvessa::service::testing
