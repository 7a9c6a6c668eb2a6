// The real program quit from its tray menu while its service is busy: it
// ends within the quit's bound, with status 0 and nothing for the
// sanitizers to report, whatever its threads are still doing. The threads
// are kept at work past the quit's wait, or set going again as the quit
// comes, so that they would meet the process's statics going away.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/testing/child_process.h"
#include "app/testing/program_environment.h"
#include "app/testing/watcher_thread.h"
#include "app/tray/gtk_tray.h"
#include "base/testing/patience.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/text/ui_text.h"
#include "platform/testing/temp_dir.h"
#include "service/signin/keychain_token_store.h"
#include "service/signin/system_keychain.h"
#include "service/testing/loopback_archive.h"
#include "service/testing/service_setup.h"

namespace corvessa::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr std::string_view kApp = desktop::app_config::kIdentifier;
constexpr std::string_view kEmail = "anna@example.it";
// The quit waits 5 s for the service to stop; the rest is the event loop
// winding down on a loaded machine.
const auto kQuitBound = base::testing::patience(5s + 10s);

bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = base::testing::patience()) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Requests the archive answers only once released, and at once after;
// released at the latest when the test ends, so that the server's threads
// end too.
class HeldAnswers {
 public:
  ~HeldAnswers() { release(); }
  http::testing::LoopbackServer::Handler answer(int status, std::string body) {
    return [this, status, body](const auto&, auto& response) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      response.status = status;
      response.set_content(body, "application/json");
    };
  }
  bool waiting() {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
};

class AppQuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* keyring = std::getenv("CORVESSA_KEYRING_SESSION");
    if (keyring == nullptr || std::string_view(keyring) != "1") {
      GTEST_SKIP() << "needs the keyring session of its ctest run";
    }
    ASSERT_TRUE(watcher_.owned()) << "the watcher did not take its name";
    env_ = testing::program_environment(home());
  }

  fs::path home() const { return dir_.path(); }
  fs::path folder() const { return home() / "Corvessa"; }

  // Signed in to the archive as a finished setup leaves it, with
  // `more_settings` (JSON members) besides.
  void sign_in(std::string_view more_settings = "") {
    const fs::path config = home() / ".config" / kApp;
    fs::create_directories(config);
    std::ofstream(config / "impostazioni.json")
        << R"({"language":"en","device_id":"dev-1","server_url":")" << archive_.url()
        << R"(","email":")" << kEmail << R"(","local_root":")" << folder().string() << '"'
        << more_settings << "}";
    auto store = service::signin::KeychainTokenStore::with_backend(
        std::string(kApp), archive_.url(), kEmail,
        std::make_shared<service::signin::SystemKeychain>());
    store->save({.server_url = archive_.url(),
                 .account_email = std::string(kEmail),
                 .device_id = "dev-1",
                 .refresh_token = protocol::Secret(archive_.gate.refresh_token()),
                 .access_token = protocol::Secret(archive_.gate.access_token())});
    ASSERT_FALSE(store->last_save_failed());
  }

  std::unique_ptr<ChildProcess> launch() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{CORVESSA_BINARY}, env_,
                                          home().string());
  }

  // The reply of the tray menu's `method`, as gdbus prints it.
  std::string call_menu(const std::string& item, std::string_view method,
                        const std::vector<std::string>& args) {
    // After "--", so that an argument such as -1 is not read as an option.
    std::vector<std::string> command{"/usr/bin/gdbus",
                                     "call",
                                     "--session",
                                     "--dest",
                                     item,
                                     "--object-path",
                                     tray::GtkTray::kMenuPath,
                                     "--method",
                                     "com.canonical.dbusmenu." + std::string(method),
                                     "--"};
    command.insert(command.end(), args.begin(), args.end());
    ChildProcess call(command, env_, home().string());
    call.wait(base::testing::patience());
    return call.out() + call.err();
  }

  // Chooses "Quit" in the tray's menu, as the notification area would;
  // the moment it was chosen.
  std::optional<std::chrono::steady_clock::time_point> quit_from_tray() {
    std::optional<std::string> item;
    std::string layout;
    const std::regex quit(R"(\((\d+), \{[^{}]*'label': <')" +
                          desktop::ui_text::tr(desktop::ui_text::Lang::kEn, "tray.quit") + "'>");
    std::smatch found;
    // The menu is exported once the program's loop has turned.
    const bool listed = eventually([&] {
      item = watcher_.item();
      if (!item) return false;
      layout = call_menu(*item, "GetLayout", {"0", "-1", "[]"});
      return std::regex_search(layout, found, quit);
    });
    if (!listed) {
      ADD_FAILURE() << "no \"Quit\" in the tray's menu: " << layout;
      return std::nullopt;
    }
    const auto chosen = std::chrono::steady_clock::now();
    // Its answer may never come: the program may be gone first.
    (void)call_menu(*item, "Event", {found[1].str(), "clicked", "<0>", "0"});
    return chosen;
  }

  // Ends within the quit's bound with status 0, and without a report of
  // the sanitizers.
  void expect_clean_quit(ChildProcess& run, std::chrono::steady_clock::time_point chosen) {
    const std::optional<int> status = run.wait(base::testing::patience());
    const auto took = std::chrono::steady_clock::now() - chosen;
    std::cout << "the program ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms after the quit\n";
    ASSERT_TRUE(status.has_value()) << "still running after the quit\n" << run.err();
    EXPECT_EQ(status, 0) << run.err();
    EXPECT_LE(took, kQuitBound);
    const std::string err = run.err();
    for (const char* report : {"Sanitizer", "runtime error:"}) {
      EXPECT_EQ(err.find(report), std::string::npos) << err;
    }
  }

  // Signs in, starts the program and quits it from the tray once a held
  // request waits, answering that request as the quit is chosen.
  void quit_while_held() {
    sign_in();
    auto run = launch();
    ASSERT_TRUE(eventually([&] { return held_.waiting(); })) << run->err();

    const auto chosen = quit_from_tray();
    held_.release();
    ASSERT_TRUE(chosen);
    expect_clean_quit(*run, *chosen);
  }

  testing::WatcherThread watcher_;
  platform::testing::TempDir dir_;
  std::map<std::string, std::string> env_;
  service::testing::LoopbackArchive archive_{std::string(kEmail), "segreta"};
  // Before the archive goes: its held answers must end first.
  HeldAnswers held_;
};

TEST_F(AppQuitTest, DuringALargeDownload) {
  // At 4 KiB/s the file takes hours to come, and "motore" sleeps some 16 s
  // after each chunk: the service outlives the quit's wait.
  archive_.model->put_file("Grande.bin", std::string(64 << 20, 'x'));
  sign_in(R"(,"bandwidth_down_kbps":4)");
  auto run = launch();
  ASSERT_TRUE(eventually([&] {
    for (const auto& request : archive_.server.requests()) {
      if (request.method == "GET" && request.path.find("/nodes/") != std::string::npos) return true;
    }
    return false;
  })) << run->err();
  ASSERT_FALSE(run->wait(0ms).has_value()) << run->err();

  const auto chosen = quit_from_tray();
  ASSERT_TRUE(chosen);
  expect_clean_quit(*run, *chosen);
  EXPECT_FALSE(fs::exists(folder() / "Grande.bin")) << "the download was not under way";
}

TEST_F(AppQuitTest, DuringAStart) {
  // The start waits for the server's description, which comes as the quit
  // is chosen: the start goes on until it finds itself superseded.
  archive_.server.on("GET", std::string(archive_.kApiPath) + "/server-info",
                     held_.answer(200, std::string(service::testing::ServiceSetup::kServerInfo)));
  quit_while_held();
}

TEST_F(AppQuitTest, DuringAWipe) {
  // The server orders the wipe at the service's first read of the account;
  // the wipe empties the folder and waits for its confirmation to be taken,
  // which is refused as the quit is chosen: the wipe goes on to try again.
  archive_.gate.serve("GET", "/account", 403,
                      R"({"error":{"code":"device_wipe","message":"cancellare"}})");
  archive_.gate.serve("POST", "/device/wipe-done",
                      held_.answer(500, R"({"error":{"code":"internal","message":"dopo"}})"));
  ASSERT_NO_FATAL_FAILURE(quit_while_held());
  // What the wipe wrote before the quit lasts.
  std::ifstream in(home() / ".config" / kApp / desktop::settings::kFileName);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto settings = desktop::settings::Settings::from_file_text(text);
  ASSERT_TRUE(settings) << text;
  EXPECT_EQ(settings->wiped, true) << text;
  EXPECT_EQ(settings->server_url, std::nullopt) << text;
}

}  // namespace
}  // namespace corvessa::app
