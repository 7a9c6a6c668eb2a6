/*
 * Runs a SyncService against the temporary folders and the test server of a ServiceSetup and
 * judges it from outside: files on disk, the archive's content, the requests the server saw, log
 * lines and thread names. Engine and watcher work on threads of their own, so a typical test waits
 * with `eventually`, acts on one side, and waits for the effect on the other. The round-counting
 * helpers build on each other: a quiet spell gives a baseline index into the request list, and
 * rounds are counted from there. The tests of refused starts look at the error kind and at what
 * the start left behind.
 */
#include "service/sync_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "base/testing/patience.h"
#include "http/testing/scripted_token_store.h"
#include "service/account/binding.h"
#include "service/testing/service_setup.h"

namespace corvessa::service {
namespace {

using namespace std::chrono_literals;
using engine::events::EngineState;
using testing::ServiceSetup;
using Kind = ServiceError::Kind;

// Counts this process's threads by the name Linux keeps for each, since the service does not hand
// its threads out. The kernel keeps at most 15 characters of a name, so a longer `name` would
// match nothing.
std::size_t threads_named(std::string_view name) {
  std::size_t found = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    // A thread can end between the listing and the open; `line` then stays empty and does not
    // match.
    found += line == name;
  }
  return found;
}

bool idle(const SyncService& service) { return service.status().state == EngineState::Idle{}; }

TEST(SyncServiceTest, ChangesTravelBothWaysThroughTheWatcherAndCommands) {
  ServiceSetup setup;
  // No round comes by itself within the test: what moves is what the
  // watcher and the commands set off.
  setup.poll_ms = 600'000;
  auto service = setup.start();
  ASSERT_TRUE(service.has_value());
  // The first round has to be over before the server gets its file, or that round could fetch it
  // and the command would prove nothing.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return idle(*service); }));

  setup.archive->put_file("dal-server.txt", "remoto");
  // The watcher sees local changes only, so this command is what must bring the server's file
  // down.
  service->send(Command::SyncNow{});
  ASSERT_TRUE(ServiceSetup::eventually([&] { return setup.dir.exists("radice/dal-server.txt"); }));
  EXPECT_EQ(setup.dir.read("radice/dal-server.txt"), "remoto");

  // No command this time: the write itself has to reach the watcher and set off the upload.
  setup.dir.write("radice/nota.txt", "locale");
  ASSERT_TRUE(
      ServiceSetup::eventually([&] { return setup.archive->content("nota.txt").has_value(); }));
  EXPECT_EQ(setup.archive->content("nota.txt"), "locale");
}

TEST(SyncServiceTest, ASecondStartForTheSameAccountIsRefusedAndTheFirstRunsOn) {
  ServiceSetup setup;
  auto first = setup.start();
  ASSERT_TRUE(first.has_value());

  // `first` is still alive here and uses the same account and data directory.
  auto second = setup.start();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), Kind::kAlreadyRunning);

  // The refused start must not have disturbed the running service, so a new local file still has
  // to travel.
  setup.dir.write("radice/dopo.txt", "x");
  EXPECT_TRUE(
      ServiceSetup::eventually([&] { return setup.archive->content("dopo.txt").has_value(); }));
}

// The inner scope ends the service's life. Its destructor has to join the threads before it
// returns, because the counts after the scope are read once, without waiting.
TEST(SyncServiceTest, DroppingTheServiceJoinsItsThreadsAndReleasesTheAccount) {
  ServiceSetup setup;
  {
    auto service = setup.start();
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(threads_named("motore"), 1u);
    // The watcher names its thread once it runs.
    EXPECT_TRUE(ServiceSetup::eventually([] { return threads_named("osservatore") == 1; }));
    ASSERT_TRUE(ServiceSetup::eventually([&] { return idle(*service); }));
  }
  EXPECT_EQ(threads_named("motore"), 0u);
  EXPECT_EQ(threads_named("osservatore"), 0u);
  // The lock went with the service.
  auto again = setup.start();
  EXPECT_TRUE(again.has_value());
}

// The archive requests made until none has come for longer than the loop
// gathers a burst of local changes, so that a second round would be seen.
std::size_t requests_once_quiet(const ServiceSetup& setup) {
  std::size_t seen = setup.server.requests().size();
  const auto give_up = std::chrono::steady_clock::now() + base::testing::patience();
  // Each new request restarts the 2500 ms window: one seen after 2 s moves the earliest return to
  // about 4.5 s. If requests keep coming, `give_up` ends the wait and the count so far is
  // returned.
  for (auto quiet_since = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - quiet_since < 2500ms &&
       std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(50ms);
    if (const std::size_t now = setup.server.requests().size(); now != seen) {
      seen = now;
      quiet_since = std::chrono::steady_clock::now();
    }
  }
  return seen;
}

// The rounds among the archive requests from the `from`th on: each asks
// for the changes once.
std::size_t rounds_since(const ServiceSetup& setup, std::size_t from) {
  // One copy serves both iterators. `from` must not exceed its size; with `from` 12 and 17
  // requests, entries 12 to 16 are searched.
  const auto requests = setup.server.requests();
  return static_cast<std::size_t>(
      std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(from), requests.end(),
                    [](const auto& request) { return request.path.ends_with("/changes"); }));
}

// The rounds the local changes that `make` sets off cost, once the loop is
// quiet again.
std::size_t rounds_of(const ServiceSetup& setup, const std::function<void()>& make) {
  // Requests still trailing from earlier work have to fall into this baseline, or they would count
  // as rounds of `make`.
  const std::size_t before = requests_once_quiet(setup);
  make();
  // Waits for a first round before waiting for quiet; otherwise a round slow to begin could be
  // mistaken for quiet and counted as none.
  EXPECT_TRUE(ServiceSetup::eventually([&] { return rounds_since(setup, before) > 0; }));
  requests_once_quiet(setup);
  return rounds_since(setup, before);
}

// Renames `folder`/a to b and back `times` times: four events a time, one
// cheap call each, and nothing left to synchronise.
void shuffle(const std::string& folder, int times) {
  // `a` must exist in `folder`, as this overload of rename throws on failure. Each pass ends with
  // `a` back in place.
  for (int i = 0; i < times; ++i) {
    std::filesystem::rename(folder + "/a", folder + "/b");
    std::filesystem::rename(folder + "/b", folder + "/a");
  }
}

TEST(SyncServiceTest, TenThousandFileEventsInOneBurstAreOneLocalChange) {
  ServiceSetup setup;
  setup.poll_ms = 600'000;
  auto service = setup.start();
  ASSERT_TRUE(service.has_value());
  // The file has to be on both sides first, so that renames ending where they began leave nothing
  // to upload.
  setup.dir.write("radice/a", "a");
  ASSERT_TRUE(ServiceSetup::eventually([&] { return setup.archive->content("a").has_value(); }));

  EXPECT_EQ(rounds_of(setup, [&] { shuffle(setup.root(), 1); }), 1u);

  // A burst gathers into one round per window of the loop it outlasts (a
  // busy disk makes ten thousand renames slow), and one more for the
  // watcher's lag; one round per event would be thousands.
  std::chrono::steady_clock::duration took{};
  // 2,500 passes of four events each make the ten thousand. `took` times the renames alone,
  // without the waits of `rounds_of` around them.
  const std::size_t rounds = rounds_of(setup, [&] {
    const auto started = std::chrono::steady_clock::now();
    shuffle(setup.root(), 2'500);
    took = std::chrono::steady_clock::now() - started;
  });
  // The division keeps whole windows only: a burst of 400 ms allows 2 + 0 rounds, one of 4 s
  // allows 2 + 2.
  EXPECT_LE(rounds, 2 + static_cast<std::size_t>(took / 1500ms))
      << "the burst took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
      << " ms";
}

TEST(SyncServiceTest, StartFailures) {
  struct Case {
    std::string name;
    std::function<std::shared_ptr<protocol::TokenStore>(ServiceSetup&)> prepare;
    Kind expected;
  };
  const Case cases[] = {
      {"no credentials",
       [](ServiceSetup&) { return std::make_shared<http::testing::ScriptedTokenStore>(); },
       Kind::kLoginRequired},
      {"keyring failing",
       [](ServiceSetup& s) {
         // The store holds the setup's credentials, so the failing load is what refuses the start.
         // Its text is looked for in the log below.
         auto store = std::make_shared<http::testing::ScriptedTokenStore>(s.credentials());
         store->fail_loads("portachiavi bloccato");
         return store;
       },
       Kind::kKeychainUnavailable},
      {"insecure address",
       [](ServiceSetup& s) {
         auto credentials = s.credentials();
         // The credentials are taken first, then plain http on loopback is disallowed, so that the
         // setup's own address becomes the reason for the refusal.
         signin::set_loopback_http_allowed(false);
         return std::make_shared<http::testing::ScriptedTokenStore>(credentials);
       },
       Kind::kInsecureUrl},
  };
  for (const Case& c : cases) {
    ServiceSetup setup;
    auto store = c.prepare(setup);
    auto service = setup.start_from(store);
    ASSERT_FALSE(service.has_value()) << c.name;
    EXPECT_EQ(service.error().kind(), c.expected) << c.name;
    EXPECT_EQ(threads_named("motore"), 0u) << c.name;
    // The line is expected once for the failing keyring and not at all otherwise: an empty store
    // is a missing login, not an unavailable keyring.
    EXPECT_EQ(
        setup.log_lines_with("portachiavi non disponibile all'avvio: portachiavi bloccato").size(),
        c.expected == Kind::kKeychainUnavailable ? 1u : 0u)
        << c.name;
  }
}

TEST(SyncServiceTest, AnUnreachableFolderOfAKnownAccountIsNotRecreated) {
  ServiceSetup setup;
  { ASSERT_TRUE(setup.start().has_value()); }
  // The start above left the account's state behind and was dropped at once, so now a known
  // account has lost its folder.
  std::filesystem::remove_all(setup.root());

  auto service = setup.start();
  ASSERT_FALSE(service.has_value());
  EXPECT_EQ(service.error().kind(), Kind::kLocalFolder);
  EXPECT_FALSE(std::filesystem::exists(setup.root()));
  EXPECT_EQ(setup.log_lines_with("cartella sincronizzata non raggiungibile").size(), 1u);
}

TEST(SyncServiceTest, AnUnreachableFolderIsKnownHoweverItsPathIsWritten) {
  struct Case {
    std::string name;
    std::function<std::string(ServiceSetup&)> written;
    // Leaves the state an earlier start made, before the folder goes.
    std::function<void(ServiceSetup&, const std::string&)> earlier;
  };
  // The started service is a temporary that ends with its statement, so the later start does not
  // find the account in use. A failed ASSERT here leaves only the lambda, not the test.
  const auto started = [](ServiceSetup& s, const std::string& folder) {
    ServiceConfig config = s.config();
    config.local_root = folder;
    ASSERT_TRUE(SyncService::start(std::move(config), s.store, [](ServiceEvent) {}).has_value());
  };
  // Writes the state by hand instead of through a start. The slash is added after `normalised`, so
  // the file holds the root in a spelling that differs from `root()`.
  const auto keyed_as_written = [](ServiceSetup& s, const std::string&) {
    std::filesystem::create_directories(s.dir.at("dati/stati/0123456789abcdef"));
    account::Binding binding =
        account::Binding::normalised(s.url(), ServiceSetup::kEmail, s.root());
    binding.local_root = s.root() + "/";
    s.dir.write("dati/stati/0123456789abcdef/binding.json", *binding.to_file_text());
  };
  const Case cases[] = {
      {"trailing slash", [](ServiceSetup& s) { return s.root() + "/"; }, started},
      {"linked parent",
       [](ServiceSetup& s) {
         // The link points at the directory that holds the root, so the path through it names the
         // same folder. It outlives the root, and only the last component goes missing.
         std::filesystem::create_directory_symlink(s.dir.path(), s.dir.at("collegamento"));
         return s.dir.at("collegamento/radice");
       },
       started},
      {"dot components", [](ServiceSetup& s) { return s.dir.at("dati/../radice/."); }, started},
      {"earlier key", [](ServiceSetup& s) { return s.root(); }, keyed_as_written},
  };
  for (const Case& c : cases) {
    ServiceSetup setup;
    std::filesystem::create_directories(setup.root());
    const std::string folder = c.written(setup);
    c.earlier(setup, folder);
    // Removed by its plain path, whichever spelling the case uses.
    std::filesystem::remove_all(setup.root());

    ServiceConfig config = setup.config();
    config.local_root = folder;
    auto service = SyncService::start(std::move(config), setup.store, [](ServiceEvent) {});
    ASSERT_FALSE(service.has_value()) << c.name;
    EXPECT_EQ(service.error().kind(), Kind::kLocalFolder) << c.name;
    EXPECT_FALSE(std::filesystem::exists(setup.root())) << c.name;
  }
}

TEST(SyncServiceTest, TrashHandlesNeedTheServersTrash) {
  ServiceSetup setup;
  auto service = setup.start();
  ASSERT_TRUE(service.has_value());
  const auto trash = service->trash();
  ASSERT_TRUE(trash.has_value());
  // No workspace means the account's own trash; a workspace's handle carries its id and a
  // different api object.
  EXPECT_EQ(trash->workspace, std::nullopt);
  EXPECT_EQ(trash->limits->page_max, 50u);
  const auto space = service->workspace_trash("ws-1");
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->workspace, "ws-1");
  EXPECT_NE(space->api, trash->api);

  ServiceSetup without;
  // Set before the start, so that the service never gets the server's info. It still starts, but
  // can give out neither trash handle.
  without.server.reply("GET", std::string(ServiceSetup::kApiPath) + "/server-info", 503,
                       R"({"error":{"code":"maintenance","message":"dopo"}})");
  auto bare = without.start();
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->trash().has_value());
  EXPECT_FALSE(bare->workspace_trash("ws-1").has_value());
}

}  // namespace
}  // namespace corvessa::service
