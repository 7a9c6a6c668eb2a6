#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/testing/patience.h"
#include "desktop/bridge/start.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/testing/test_app.h"
#include "service/signin/keychain_token_store.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::testing {

// An application handle whose settings and keyring hold the account of a
// loopback archive (see `service::testing::ServiceSetup`), so that the
// desktop layer starts real services on it:
//
//   ServiceApp s;
//   bridge::start_from_settings(s.t.app);
//   ServiceSetup::eventually([&] { return bridge::status(*s.t.app).status.has_value(); });
struct ServiceApp {
  ServiceApp() {
    (void)settings::update(*t.paths, [&](settings::Settings& s) {
      s.server_url = archive.url();
      s.email = std::string(service::testing::ServiceSetup::kEmail);
      s.local_root = root();
    });
    store()->save(archive.credentials());
  }
  // A service left running would outlive the archive it talks to.
  ~ServiceApp() {
    release_account_reads();
    (void)bridge::stop(*t.app).wait_for(base::testing::patience());
  }

  // From now on the archive's account reads wait until
  // `release_account_reads`, and then answer `status` and `body`; the
  // server error they answer by default leaves the service running: a
  // service reading is held in its round, and a stop of it in the join of
  // "motore".
  void hold_account_reads(int status = 500,
                          std::string body = R"({"error":{"code":"internal","message":"x"}})") {
    archive.gate.serve("GET", "/account",
                       [held = held_, status, body](const auto&, auto& response) {
                         std::unique_lock lock(held->mutex);
                         ++held->waiting;
                         held->changed.notify_all();
                         held->changed.wait(lock, [&] { return held->released; });
                         response.status = status;
                         response.set_content(body, "application/json");
                       });
  }
  // True once a read waits, within the deadline of `eventually`.
  bool account_read_held() const {
    return service::testing::ServiceSetup::eventually([&] {
      std::lock_guard lock(held_->mutex);
      return held_->waiting > 0;
    });
  }
  void release_account_reads() {
    std::lock_guard lock(held_->mutex);
    held_->released = true;
    held_->changed.notify_all();
  }

  // The synchronised folder, inside the test's folder.
  std::string root() const { return (std::filesystem::path(t.dir.path()) / "radice").string(); }

  // The keyring entry the desktop layer reads the account from.
  std::shared_ptr<service::signin::KeychainTokenStore> store() const {
    return service::signin::KeychainTokenStore::with_backend(
        std::string(app_config::kIdentifier), archive.url(), service::testing::ServiceSetup::kEmail,
        t.keyring, std::chrono::seconds(2));
  }

  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
  };
  std::shared_ptr<Held> held_ = std::make_shared<Held>();

  service::testing::ServiceSetup archive;
  TestApp t;
};

}  // namespace corvessa::desktop::testing
