/*
 * Drives run_loop and judges it by its log, the calls the archive received and the files it left.
 * Most LoopTest cases fill the channel first and run the loop on the test's own thread, without an
 * HTTP client, so the order of messages is fixed. HttpLoopTest runs the loop on a second thread
 * with a real client against scripted answers, and polls the log to learn how far it has come.
 * Both use waits of milliseconds so that several rounds fit into a test.
 */
#include "service/fleet/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/patience.h"
#include "engine/testing/memory_archive.h"
#include "http/testing/archive_front.h"
#include "http/testing/signed_in_client.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::fleet {
namespace {

using namespace std::chrono_literals;
using engine::testing::MemoryArchive;

// Short enough for a test to see several rounds.
LoopTiming short_timing() {
  LoopTiming timing;
  timing.fingerprint = [] { return std::optional<std::string>("rete di casa"); };
  timing.poll_base_ms = 50;
  // Without jitter the base wait does not vary from round to round.
  timing.poll_jitter_ms = 0;
  timing.backoff_cap_ms = 100;
  // These are the 10 minutes named in the log line the address test waits for, far longer than
  // that test watches.
  timing.ip_block_ms = 600'000;
  timing.ip_recheck_ms = 20;
  return timing;
}

// The log lines holding any of `texts`, reduced to the text they hold.
std::vector<std::string> in_log_order(const testing::FleetSetup& setup,
                                      const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  std::istringstream in(setup.dir.read("dati/logs/corvessa.log"));
  for (std::string line; std::getline(in, line);) {
    for (const std::string& text : texts) {
      // A line holding two of the texts is reported twice, in the order of `texts`.
      if (line.find(text) != std::string::npos) found.push_back(text);
    }
  }
  return found;
}

class LoopTest : public ::testing::Test {
 protected:
  // Runs the loop over everything already sent, up to its Shutdown.
  void run(const std::vector<Msg>& messages) {
    auto fleet = setup.open();
    ASSERT_TRUE(fleet.has_value());
    auto [sender, receiver] = make_channel<Msg>();
    for (const Msg& message : messages) sender.send(message);
    // The sender is still alive here, so the channel never closes: without a Shutdown among the
    // messages the loop would not return.
    run_loop(std::move(*fleet), nullptr, owner, timing, std::move(receiver));
  }

  testing::FleetSetup setup;
  LogoOwner owner;
  LoopTiming timing = short_timing();
};

TEST_F(LoopTest, FiveLocalChangesAndAPauseGiveOneRoundThenThePause) {
  // One local change is the yardstick for what a round costs.
  testing::FleetSetup single;
  single.dir.write("radice/nota.txt", "uno");
  {
    auto fleet = single.open();
    ASSERT_TRUE(fleet.has_value());
    auto [sender, receiver] = make_channel<Msg>();
    for (const Msg& message :
         std::vector<Msg>{Msg::LocalChange{}, Command::Pause{}, Command::Shutdown{}}) {
      sender.send(message);
    }
    run_loop(std::move(*fleet), nullptr, owner, timing, std::move(receiver));
  }
  // The log file is shared by the whole process, so it is pointed at this setup's directory before
  // the run whose lines are counted.
  ASSERT_TRUE(logfile::init(setup.dir.at("dati/logs")));

  setup.dir.write("radice/nota.txt", "uno");
  const auto started = std::chrono::steady_clock::now();
  // The first change opens the window, the other four are dropped in it, and Pause and Shutdown
  // are deferred. The round therefore runs before the pause is served.
  run({Msg::LocalChange{}, Msg::LocalChange{}, Msg::LocalChange{}, Msg::LocalChange{},
       Msg::LocalChange{}, Command::Pause{}, Command::Shutdown{}});

  // The lower bound shows that the loop did wait out the burst window.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_TRUE(setup.archive->tree().contains("nota.txt")) << "the round ran before the pause";
  // Sent once, as after a single change; the whole call count varies with
  // the cycles' timing on a loaded machine.
  const auto uploads = [](const MemoryArchive& archive) {
    // An upload may start by either call, so both are counted.
    return archive.calls_of<protocol::testing::call::UploadDirect>().size() +
           archive.calls_of<protocol::testing::call::UploadCreate>().size();
  };
  EXPECT_EQ(uploads(*setup.archive), 1u);
  EXPECT_EQ(uploads(*setup.archive), uploads(*single.archive));
  EXPECT_EQ(setup.log_lines_with("sincronizzazione messa in pausa dall'utente").size(), 1u);
}

TEST_F(LoopTest, CommandsAreServedInArrivalOrderAroundALocalChangeBurst) {
  // The first local change drains the rest of the channel: the second change is absorbed and the
  // commands move to the deferred queue. Pause is sent twice, hence its two entries in the
  // expected log.
  run({Command::Pause{}, Msg::LocalChange{}, Command::RetryUploads{}, Command::Resume{},
       Msg::LocalChange{}, Command::RetryFailedItems{}, Command::Pause{}, Command::Shutdown{}});

  EXPECT_EQ(in_log_order(setup, {"messa in pausa", "«Riprova ora»", "ripresa dall'utente",
                                 "«Riprova» dei file"}),
            (std::vector<std::string>{"messa in pausa", "«Riprova ora»", "ripresa dall'utente",
                                      "«Riprova» dei file", "messa in pausa"}));
}

TEST_F(LoopTest, AClosedChannelStillServesWhatTheBurstLeftQueued) {
  auto fleet = setup.open();
  ASSERT_TRUE(fleet.has_value());
  auto [sender, receiver] = make_channel<Msg>();
  sender.send(Msg::LocalChange{});
  sender.send(Command::Pause{});
  { auto gone = std::move(sender); }
  // No Shutdown was sent and the sender is gone. The burst moves Pause out of the channel, so it
  // must be served from the deferred queue before the closed channel ends the loop.
  run_loop(std::move(*fleet), nullptr, owner, timing, std::move(receiver));

  EXPECT_EQ(setup.log_lines_with("sincronizzazione messa in pausa dall'utente").size(), 1u);
}

TEST_F(LoopTest, AnAbsurdRetryAfterHoldsTheNextRound) {
  using protocol::testing::call::LatestCursor;
  setup.archive->answers().latest_cursor.answer_with([](const LatestCursor&) {
    // 9'300'000'000 s is 9.3e18 ns, above the 64-bit signed limit of about 9.22e18. Without a cap
    // the wait would overflow and could end at once, giving further probes.
    const protocol::ApiError limited{.code = protocol::ErrorCode::kRateLimited,
                                     .retry_after_s = 9'300'000'000};
    return std::optional<protocol::SyncApi::Result<protocol::Cursor>>(
        std::unexpected(protocol::ClientError::api(limited)));
  });
  auto channel = make_channel<Msg>();
  // A state database stays on the thread that opened it.
  std::thread loop([this, receiver = std::move(channel.second)]() mutable {
    auto fleet = setup.open();
    ASSERT_TRUE(fleet.has_value());
    run_loop(std::move(*fleet), nullptr, owner, timing, std::move(receiver));
  });
  const auto probes = [&] { return setup.archive->calls_of<LatestCursor>().size(); };
  const auto until = std::chrono::steady_clock::now() + base::testing::patience();
  while (probes() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  // Half a second would fit several rounds at the usual waits of 50 to 100 ms, so a retry delay
  // that was not honoured would show as more probes.
  std::this_thread::sleep_for(500ms);
  // The message ends the long wait early, so the join does not depend on the retry delay.
  channel.first.send(Command::Shutdown{});
  loop.join();

  EXPECT_EQ(probes(), 1u);
}

// The loop on its own thread against the HTTP client and the archive served
// over loopback.
class HttpLoopTest : public ::testing::Test {
 protected:
  HttpLoopTest() { setup.dir.write("radice/.keep", ""); }

  // The thread uses the fixture's members and must be joined before they go; destroying a joinable
  // std::thread would also terminate the process.
  ~HttpLoopTest() override { stop(); }

  void start() {
    fleet::FleetParams params = setup.params();
    params.config.backoff_ms = 100;
    params.config.maintenance_cap_ms = 100;
    // This empties http.client, so a test must configure the client before calling start().
    client = std::shared_ptr<http::HttpSync>(std::move(http.client));
    params.client = client;
    auto [sender, receiver] = make_channel<Msg>();
    // Kept in the fixture so that the channel stays open until stop() can send the Shutdown.
    sender_.emplace(std::move(sender));
    // A state database stays on the thread that opened it.
    thread_ = std::thread([this, p = std::move(params), r = std::move(receiver)]() mutable {
      auto fleet = Fleet::open(std::move(p));
      ASSERT_TRUE(fleet.has_value());
      run_loop(std::move(*fleet), client.get(), owner, timing, std::move(r));
    });
  }

  void stop() {
    // Covers a test that never started the loop, and the destructor's call after a test has
    // stopped it itself.
    if (!thread_.joinable()) return;
    sender_->send(Command::Shutdown{});
    thread_.join();
  }

  // Every API request the engine or the round may start with.
  void answer_everything(int status, const std::string& code) {
    const std::string body = R"({"error":{"code":")" + code + R"(","message":"no"}})";
    for (const char* path : {"/account", "/tree", "/changes", "/changes/latest"}) {
      http.gate.serve("GET", path, status, body);
    }
  }

  bool logged_soon(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + base::testing::patience();
    while (std::chrono::steady_clock::now() < until) {
      if (!setup.log_lines_with(text).empty()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  testing::FleetSetup setup;
  std::shared_ptr<MemoryArchive> model = std::make_shared<MemoryArchive>();
  http::testing::SignedInClient http;
  // Built from http.gate and model, so it must stay declared after both.
  http::testing::ArchiveFront front{http.gate, model};
  std::shared_ptr<http::HttpSync> client;
  LogoOwner owner;
  LoopTiming timing = short_timing();
  std::optional<Sender<Msg>> sender_;
  std::thread thread_;
};

TEST_F(HttpLoopTest, AMaintenanceAnswerBacksOffAndRecovers) {
  model->put_file("dal-server.txt", "contenuto");
  // What is served last for a path wins: these errors cover the answers of `front`, and
  // `recovered` later covers the errors.
  answer_everything(503, "maintenance");
  start();
  ASSERT_TRUE(logged_soon("archivio in aggiornamento (manutenzione)"));

  // The old front stays: the server may still be inside one of its answers.
  http::testing::ArchiveFront recovered(http.gate, model);
  ASSERT_TRUE(logged_soon("archivio di nuovo disponibile dopo la manutenzione"));
  // The recovery line says only that a round ended without maintenance, so the file's arrival is
  // awaited on its own.
  const auto until = std::chrono::steady_clock::now() + base::testing::patience();
  while (!setup.dir.exists("radice/dal-server.txt") && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  stop();
  EXPECT_EQ(setup.dir.read("radice/dal-server.txt"), "contenuto");
  // Several rounds may meet the maintenance, but one spell of it is logged once.
  EXPECT_EQ(setup.log_lines_with("archivio in aggiornamento (manutenzione)").size(), 1u);
}

TEST_F(HttpLoopTest, AnAddressRefusalSuspendsRounds) {
  answer_everything(403, "ip_not_allowed");
  start();
  ASSERT_TRUE(logged_soon("accesso negato per indirizzo IP: nuovo tentativo fra 10 min"));
  // Leaves time for requests already under way to be counted in the baseline.
  std::this_thread::sleep_for(50ms);
  const std::size_t asked = http.requests().size();
  // Up to 20 rechecks of 20 ms fit in here, and none may send a request while the address block
  // lasts.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(http.requests().size(), asked);
}

TEST_F(HttpLoopTest, AWipeOrderFromASupportingServerStopsEveryRound) {
  http.client->set_device_wipe_supported(true);
  http.gate.serve("GET", "/account", 403, R"({"error":{"code":"device_wipe","message":"w"}})");
  start();
  ASSERT_TRUE(logged_soon("cancellazione a distanza chiesta dal server"));
  const std::size_t asked = http.requests().size();
  // Wakes the loop from its hour-long wait, so the test shows a round being refused, not merely
  // one that is not yet due.
  sender_->send(Command::SyncNow{});
  std::this_thread::sleep_for(400ms);
  // Joining first means the loop thread can no longer change what is checked below.
  stop();

  EXPECT_EQ(http.requests().size(), asked);
  EXPECT_TRUE(setup.shared->update([](const Shared& s) { return s.status.wipe_requested; }));
  EXPECT_EQ(setup.notices(), std::vector<ServiceNotice>{ServiceNotice::DeviceWipeRequested{}});
}

}  // namespace
}  // namespace corvessa::service::fleet
