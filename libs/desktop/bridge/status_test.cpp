/*
 * Checks the slot's answers while no service runs, with a test application whose slot is set by
 * hand. The fixture's helpers put a start or an error in the slot and fill in the settings, and
 * the tests then call the bridge functions directly. One test holds the slot on a second thread to
 * tell a busy slot from a running service, and another reads the log file back.
 */
#include "desktop/bridge/status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "base/json/write.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::bridge {
namespace {

using service::ServiceError;

class StatusTest : public ::testing::Test {
 protected:
  // Compared as text, so that the order of the keys and the nulls of absent values are checked
  // too.
  std::string status_json() { return base::json::write_compact(status(*t.app).to_json()); }
  void configure() {
    ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
      s.server_url = "https://archivio.example";
      s.email = "anna@example.it";
      s.local_root = "/home/anna/Corvessa";
    }));
  }
  // `emplace` replaces whatever the slot held, so a test can move from one state to the next
  // without clearing it.
  void starting() {
    t.app->state.slot.with([](Slot& slot) { slot.emplace<slot::Starting>(); });
  }
  void failed(ServiceError::Kind kind) {
    t.app->state.slot.with([&](Slot& slot) { slot.emplace<ServiceError>(kind); });
  }

  testing::TestApp t;
};

TEST_F(StatusTest, TheAnswerTellsTheAccountAndTheSlot) {
  EXPECT_EQ(status_json(), R"({"configured":false,"starting":false,"status":null,"error":null})");
  configure();
  starting();
  EXPECT_EQ(status_json(), R"({"configured":true,"starting":true,"status":null,"error":null})");
  failed(ServiceError::Kind::kKeychainUnavailable);
  // `starting` is false again because the error took the place of the start in the slot.
  EXPECT_EQ(status_json(), R"({"configured":true,"starting":false,"status":null,)"
                           R"("error":{"kind":"keychain_unavailable"}})");
}

TEST_F(StatusTest, WithoutARunningServiceTheAnswersAreEmptyAndCommandsAreLost) {
  starting();
  // There is no service to take it: `send` returns false and nothing is kept for later.
  send(*t.app, service::Command::SyncNow{});
  EXPECT_FALSE(running(*t.app));
  EXPECT_EQ(selection(*t.app), service::SelectionView{});
  EXPECT_TRUE(pending_mass_changes(*t.app).empty());
  EXPECT_EQ(trash(*t.app, std::nullopt), std::nullopt);
  EXPECT_EQ(trash(*t.app, "ws-1"), std::nullopt);
}

TEST_F(StatusTest, RunningDoesNotWaitForTheSlot) {
  // `held` says that the thread is inside the slot's lock, `release` lets it out. Without the
  // first, `running` could be asked before the lock is taken.
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    t.app->state.slot.with([&](Slot&) {
      held.set_value();
      release.get_future().wait();
    });
  });
  held.get_future().wait();
  EXPECT_TRUE(running(*t.app));
  release.set_value();
  holder.join();
  // The slot never held a service, so the true above came from the busy lock alone. The join comes
  // first, or the lock might still be held here.
  EXPECT_FALSE(running(*t.app));
}

TEST_F(StatusTest, APauseOrResumeIsLoggedWithItsSourceOtherCommandsAreNot) {
  ASSERT_TRUE(service::logfile::init(*t.paths->data_dir() / "logs"));
  send_from(*t.app, service::Command::Pause{}, CommandSource::kTrayPanel);
  send_from(*t.app, service::Command::Resume{}, CommandSource::kMainWindow);
  send_from(*t.app, service::Command::SyncNow{}, CommandSource::kTrayMenu);

  std::ifstream in(*t.paths->data_dir() / "logs" / "corvessa.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Cut at the first space, so what precedes it on the line is not compared; this is why the
    // expected texts begin with a space.
    if (line.find("comando") != std::string::npos) lines.push_back(line.substr(line.find(' ')));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{" INFO comando Pause da: pannello dell'icona",
                                             " INFO comando Resume da: finestra principale"}));
}

}  // namespace
}  // namespace corvessa::desktop::bridge
