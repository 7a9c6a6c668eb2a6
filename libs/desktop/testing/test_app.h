#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "base/testing/patience.h"
#include "desktop/app.h"
#include "desktop/bridge/start.h"
#include "desktop/testing/fake_dialogs.h"
#include "desktop/testing/fake_notifier.h"
#include "desktop/testing/fake_opener.h"
#include "desktop/testing/fake_paths.h"
#include "desktop/testing/fake_tray.h"
#include "desktop/testing/fake_ui_thread.h"
#include "desktop/testing/fake_web_views.h"
#include "desktop/testing/fake_windows.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/fake_clock.h"
#include "service/testing/latched_key_backend.h"

namespace corvessa::desktop::testing {

// An application handle over fakes and a temporary folder, with the main
// window created as the shell creates it. The fakes stay reachable by type.
struct TestApp {
  platform::testing::TempDir dir;
  std::shared_ptr<FakeUiThread> ui = std::make_shared<FakeUiThread>();
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::shared_ptr<FakeWebViews> views = std::make_shared<FakeWebViews>();
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakePaths> paths = std::make_shared<FakePaths>(dir.path());
  std::shared_ptr<protocol::testing::FakeClock> clock =
      std::make_shared<protocol::testing::FakeClock>();
  std::shared_ptr<service::testing::LatchedKeyBackend> keyring =
      std::make_shared<service::testing::LatchedKeyBackend>();
  std::shared_ptr<App> app;

  TestApp() {
    windows->add(kMainWindow);
    // Built in place: the state's locks cannot move.
    app = std::shared_ptr<App>(new App{
        .ui = ui,
        .windows = windows,
        .tray = tray,
        .paths = paths,
        .clock = clock,
        .keyring = keyring,
        .notifier = notifier,
        .opener = opener,
        .dialogs = dialogs,
        .events = std::make_shared<EventEmitter>(ui, views),
    });
  }
  // A thread the test started (a service start, a link opening) may still
  // hold the handle; it must end before the process's statics go away.
  ~TestApp() {
    (void)bridge::stop(*app).wait_for(base::testing::patience());
    const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
    while (app.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
      ui->run_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ui->run_all();
  }
};

}  // namespace corvessa::desktop::testing
