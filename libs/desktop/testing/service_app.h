#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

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
  ~ServiceApp() { (void)bridge::stop(*t.app).wait_for(std::chrono::seconds(30)); }

  // The synchronised folder, inside the test's folder.
  std::string root() const { return (std::filesystem::path(t.dir.path()) / "radice").string(); }

  // The keyring entry the desktop layer reads the account from.
  std::shared_ptr<service::signin::KeychainTokenStore> store() const {
    return service::signin::KeychainTokenStore::with_backend(
        std::string(app_config::kIdentifier), archive.url(), service::testing::ServiceSetup::kEmail,
        t.keyring, std::chrono::seconds(2));
  }

  service::testing::ServiceSetup archive;
  TestApp t;
};

}  // namespace corvessa::desktop::testing
