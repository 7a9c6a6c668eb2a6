/*
 * Runs the remote wipe end to end with a local archive server, a test keyring and a clock that
 * records its sleeps. `run_service` brings a file into the folder, `order_wipe` makes the server
 * refuse the account, and the tests then look at the folder, settings, slot, keyring and
 * confirmations received. Others begin the wipe by hand with the slot in a chosen state, beside
 * work that hangs, or after a crash. Since the work happens on several threads, final states are
 * checked only after `threads_ended`.
 */
#include "desktop/bridge/wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "base/json/write.h"
#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/settings/settings.h"
#include "desktop/start/app_config.h"
#include "desktop/testing/held_start.h"
#include "desktop/testing/service_app.h"
#include "desktop/text/ui_text.h"
#include "engine/exec/crash_point.h"
#include "engine/testing/crash_child.h"
#include "service/signin/keychain_token_store.h"
#include "service/wipe/pending.h"
#include "service/wipe/wipe_account.h"

namespace corvessa::desktop::bridge {
namespace {

using namespace std::chrono_literals;
using service::testing::ServiceSetup;

// The body that `order_wipe` serves with status 403 on the account read.
constexpr std::string_view kWipeOrder = R"({"error":{"code":"device_wipe","message":"w"}})";
// A confirmation the server cannot take now, and would later.
constexpr std::string_view kNotNow = R"({"error":{"code":"internal","message":"x"}})";

class WipeTest : public ::testing::Test {
 protected:
  settings::Settings settings() const { return settings::load(*s.t.paths); }
  std::string data_dir() const { return s.t.paths->data_dir()->string(); }
  // Counts the requests that arrived, whatever the server answered, so failed deliveries are
  // included.
  std::size_t confirmations() const {
    return std::ranges::count_if(s.archive.server.requests(), [](const auto& r) {
      return r.path == std::string(ServiceSetup::kApiPath) + "/device/wipe-done";
    });
  }
  // Every thread of the desktop layer holds a clone of the handle, and so
  // does a running service.
  bool threads_ended() const {
    // One reference is the fixture's own, so a count of 1 means that no thread and no service is
    // left to change what the test reads next.
    return ServiceSetup::eventually([&] { return s.t.app.use_count() == 1; });
  }
  // The entry's name is the server's address, a space and the e-mail, so accounts on two servers
  // stay apart even with the same e-mail.
  std::optional<std::string> stored_credentials() const {
    return s.t.keyring->secret(std::string(app_config::kIdentifier),
                               s.archive.url() + " " + std::string(ServiceSetup::kEmail));
  }
  // A service that has brought the archive's one file.
  void run_service() {
    // Waiting for the file matters: a folder that was empty from the start would make the later
    // checks of an emptied one prove nothing.
    s.archive.archive->put_file("Documenti/lettera.txt", "cara Anna");
    start_from_settings(s.t.app);
    ASSERT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status.has_value(); }));
    send(*s.t.app, service::Command::SyncNow{});
    ASSERT_TRUE(ServiceSetup::eventually([&] {
      return std::filesystem::exists(std::filesystem::path(s.root()) / "Documenti/lettera.txt");
    }));
  }
  void order_wipe() {
    // The answer is installed before the sync is asked for, so that the round it sets off meets
    // the order in its account read.
    s.archive.gate.serve("GET", "/account", 403, std::string(kWipeOrder));
    send(*s.t.app, service::Command::SyncNow{});
  }
  // A confirmation left by an earlier run for these credentials.
  void leave_pending(const protocol::StoredCredentials& credentials) {
    auto pending = service::wipe::Pending::make(credentials, {.removed_files = 2}, 1'800'000'000);
    ASSERT_TRUE(pending);
    ASSERT_TRUE(service::wipe::save_pending(data_dir(), std::string(app_config::kIdentifier),
                                            *pending, s.t.keyring));
  }

  testing::ServiceApp s;
};

TEST_F(WipeTest, AWipeOrderEmptiesTheFolderForgetsTheAccountAndIsConfirmed) {
  s.archive.gate.serve("POST", "/device/wipe-done", 200, "{}");
  run_service();
  const std::filesystem::path cache = *s.t.paths->cache_dir();
  std::filesystem::create_directories(cache / "miniature");
  s.t.dir.write("cache/miniature/lettera.png", "png");
  order_wipe();
  // Only the beginning of the wipe: `run_wipe` marks the settings before it deletes anything, so
  // the end of the threads is awaited as well.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return settings().wiped == true; }));
  ASSERT_TRUE(threads_ended());

  // An answer with every default: no account, no start, no status and no error.
  EXPECT_EQ(status(*s.t.app), StatusResponse{});
  // The cache is neither the data nor the configuration folder here, so the guard lists it among
  // the extra folders to empty.
  EXPECT_TRUE(std::filesystem::is_empty(cache));
  const settings::Settings after = settings();
  EXPECT_EQ(after.server_url, std::nullopt);
  EXPECT_EQ(after.email, std::nullopt);
  EXPECT_EQ(after.local_root, std::nullopt);
  // The server's address moves here when the account is forgotten, ready to be offered at the next
  // sign-in.
  EXPECT_EQ(after.last_server_url, s.archive.url());
  // Forgetting the account leaves the device's identifier in place.
  EXPECT_TRUE(after.device_id.has_value());
  // Emptied but not removed: the folder itself has to be there for this check to hold.
  EXPECT_TRUE(std::filesystem::is_empty(s.root()));

  AppState& state = s.t.app->state;
  EXPECT_TRUE(state.activity.with([](auto& a) { return a.empty(); }));
  EXPECT_TRUE(state.attention.with([](auto& a) { return a.empty(); }));
  EXPECT_TRUE(state.web_todos.with([](auto& w) { return w.empty(); }));
  EXPECT_EQ(state.engine_state.with([](auto& e) { return e; }), std::nullopt);
  EXPECT_FALSE(state.wipe_started);

  // The wipe's own; the engine's stop for the wipe has its notification too.
  const ui_text::Lang lang = ui_text::lang_from_setting(std::nullopt);
  const testing::FakeNotifier::Shown wiped{ui_text::tr(lang, "notification.title"),
                                           ui_text::tr(lang, "notify.device_wiped")};
  EXPECT_EQ(std::ranges::count(s.t.notifier->shown(), wiped), 1);
  // The request to show the window is looked for only once the queued work of the user interface
  // has run.
  s.t.ui->run_all();
  EXPECT_TRUE(std::ranges::count(s.t.windows->requests(), std::string("show main")) > 0);

  EXPECT_EQ(confirmations(), 1u);
  EXPECT_FALSE(service::wipe::wipe_pending(data_dir()));
  EXPECT_EQ(stored_credentials(), std::nullopt);
}

TEST_F(WipeTest, AnUndeliveredConfirmationIsTriedTenTimesWithGrowingWaits) {
  s.archive.gate.serve("POST", "/device/wipe-done", 500, std::string(kNotNow));
  run_service();
  order_wipe();
  ASSERT_TRUE(ServiceSetup::eventually([&] { return settings().wiped == true; }));
  ASSERT_TRUE(threads_ended());

  // One delivery by `run_wipe` itself, one by `retry_wipe_done` at once, then one after each of
  // the 8 waits: 1 + 1 + 8 = 10.
  EXPECT_EQ(confirmations(), 10u);
  // The order counts as well as the values. Together the waits come to 3,810 seconds, a little
  // over an hour.
  EXPECT_EQ(s.t.clock->sleeps(),
            std::vector<std::uint64_t>(kWipeRetryWaitsMs.begin(), kWipeRetryWaitsMs.end()));
  // Left for the next start of the application.
  EXPECT_TRUE(service::wipe::wipe_pending(data_dir()));
}

TEST_F(WipeTest, AtStartAConfirmationOfTheStoredAccountForgetsItAndNoServiceStarts) {
  s.archive.gate.serve("POST", "/device/wipe-done", 200, "{}");
  // The same credentials that the keyring holds for the account in the settings, so the pending
  // wipe is this account's.
  leave_pending(s.archive.credentials());

  // The keyring is asked off the start-up thread: by the confirmation's
  // thread, and by the start, which does not go through.
  resume_pending_wipe(s.t.app);
  start_from_settings(s.t.app);
  ASSERT_TRUE(threads_ended());

  EXPECT_EQ(stored_credentials(), std::nullopt);
  EXPECT_EQ(settings().wiped, true);
  EXPECT_EQ(settings().last_server_url, s.archive.url());
  // No sign-in error may be left in the slot either: there is no account any more to sign in to.
  EXPECT_EQ(status(*s.t.app), StatusResponse{})
      << base::json::write_compact(status(*s.t.app).to_json());
  // The thread and the start both meet the pending wipe, yet the server hears of it once.
  EXPECT_EQ(confirmations(), 1u);
  EXPECT_FALSE(service::wipe::wipe_pending(data_dir()));
}

TEST_F(WipeTest, AtStartAConfirmationOfAnotherAccountIsOnlySentAgain) {
  s.archive.gate.serve("POST", "/device/wipe-done", 500, std::string(kNotNow));
  protocol::StoredCredentials other = s.archive.credentials();
  // A different refresh token is enough for the pending wipe not to match the stored credentials.
  other.refresh_token = protocol::Secret("un altro");
  leave_pending(other);
  // Made anyway by the first attempt.
  (void)settings::device_id(*s.t.paths);
  // Taken after the identifier is made, or the comparison below would fail on that new field
  // alone.
  const settings::Settings before = settings();

  resume_pending_wipe(s.t.app);
  ASSERT_TRUE(threads_ended());

  EXPECT_EQ(settings(), before);
  EXPECT_TRUE(stored_credentials().has_value());
  // One fewer than after a wipe in the same run, where `run_wipe` makes a delivery of its own:
  // here 1 at once and 8 after the waits.
  EXPECT_EQ(confirmations(), 9u);
  EXPECT_EQ(s.t.clock->sleeps(),
            std::vector<std::uint64_t>(kWipeRetryWaitsMs.begin(), kWipeRetryWaitsMs.end()));
}

TEST_F(WipeTest, WithNothingPendingTheStartGoesOnUntouched) {
  const settings::Settings before = settings();
  resume_pending_wipe(s.t.app);
  // Asked without waiting: with nothing pending the function returns before it spawns a thread, so
  // no second handle was ever made.
  EXPECT_EQ(s.t.app.use_count(), 1);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(confirmations(), 0u);
}

TEST_F(WipeTest, TheGuardKeepsTheApplicationsFoldersAndTheHome) {
  const service::wipe::WipeGuard guard = wipe_guard(*s.t.paths);
  // The data folder comes first, then the configuration folder; the comparison depends on that
  // order.
  EXPECT_EQ(guard.protected_paths,
            (std::vector<std::string>{data_dir(), s.t.paths->config_dir()->string()}));
  EXPECT_EQ(guard.extra_dirs, std::vector<std::string>{s.t.paths->cache_dir()->string()});
  EXPECT_EQ(guard.home, s.t.paths->home()->string());
  // Never emptied as a mere cache when it is one of the kept folders.
  s.t.paths->cache_ = s.t.paths->config_dir();
  EXPECT_TRUE(wipe_guard(*s.t.paths).extra_dirs.empty());
  s.t.paths->cache_.reset();
  EXPECT_TRUE(wipe_guard(*s.t.paths).extra_dirs.empty());
  s.t.paths->home_.reset();
  s.t.paths->config_.reset();
  // A folder that the platform cannot name is left out, not listed as an empty path.
  EXPECT_EQ(wipe_guard(*s.t.paths).protected_paths, std::vector<std::string>{data_dir()});
  EXPECT_EQ(wipe_guard(*s.t.paths).home, std::nullopt);
}

// What the slot holds when the wipe thread begins.
enum class SlotAtWipe { kStopped, kFailed, kStarting, kStopping };

// The same wipe with four contents of the slot. In none of them does it find a running service to
// take, so it works from the account in the settings.
class WipeInAnySlotTest : public WipeTest, public ::testing::WithParamInterface<SlotAtWipe> {};

TEST_P(WipeInAnySlotTest, TheAccountIsWipedAndNoServiceIsLeft) {
  s.archive.gate.serve("POST", "/device/wipe-done", 200, "{}");
  run_service();
  // Stands in for the real start in the `kStarting` case, where it stays blocked until `release`.
  testing::HeldStart held;
  switch (GetParam()) {
    case SlotAtWipe::kStopped:
      // The stop's future is awaited so that the slot has settled before the wipe begins.
      ASSERT_EQ(stop(*s.t.app).wait_for(std::chrono::seconds(30)), std::future_status::ready);
      break;
    case SlotAtWipe::kFailed:
      ASSERT_EQ(stop(*s.t.app).wait_for(std::chrono::seconds(30)), std::future_status::ready);
      // Set after the stop has ended, so that the stop cannot overwrite the error.
      s.t.app->state.slot.with([](Slot& slot) {
        slot.emplace<service::ServiceError>(service::ServiceError::Kind::kNetwork);
      });
      break;
    case SlotAtWipe::kStarting:
      start_from_settings(s.t.app, held.parts());
      // Only a start that has really begun counts as work in flight for the wipe to wait for.
      ASSERT_TRUE(held.began());
      break;
    case SlotAtWipe::kStopping:
      // With its account read held the service cannot finish its round, so the stop below stays
      // unfinished.
      s.hold_account_reads();
      send(*s.t.app, service::Command::SyncNow{});
      ASSERT_TRUE(s.account_read_held());
      (void)stop(*s.t.app);
      break;
  }

  // As the pump starts it.
  s.t.app->state.wipe_started = true;
  start_wipe(s.t.app);
  // The account is forgotten before the wait for other work, which makes this a point where the
  // wipe is under way and, in the two held cases, has deleted nothing yet.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return settings().wiped == true; }));
  if (GetParam() == SlotAtWipe::kStarting || GetParam() == SlotAtWipe::kStopping) {
    // The deletion waits for the start in flight and the service stopping.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(s.root()) / "Documenti/lettera.txt"));
  }
  // Both releases come before the wait for the threads, which could not end with either still
  // held.
  held.release();
  s.release_account_reads();
  ASSERT_TRUE(threads_ended());

  EXPECT_EQ(status(*s.t.app), StatusResponse{});
  EXPECT_EQ(settings().local_root, std::nullopt);
  EXPECT_TRUE(std::filesystem::is_empty(s.root()));
  EXPECT_EQ(confirmations(), 1u);
  EXPECT_FALSE(service::wipe::wipe_pending(data_dir()));
  EXPECT_EQ(stored_credentials(), std::nullopt);
  // One call at most, the start that was already in flight in the `kStarting` case; the wipe must
  // not lead to another.
  EXPECT_LE(held.calls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Slots, WipeInAnySlotTest,
                         ::testing::Values(SlotAtWipe::kStopped, SlotAtWipe::kFailed,
                                           SlotAtWipe::kStarting, SlotAtWipe::kStopping));

TEST_F(WipeTest, NoRoadStartsTheAccountWhileItsWipeRuns) {
  s.archive.gate.serve("POST", "/device/wipe-done", 200, "{}");
  run_service();
  // The wipe waits in the saving of its confirmation.
  using Op = service::testing::LatchedKeyBackend::Op;
  // Counted before the order, since earlier writes to the keyring are included; only a higher
  // number shows that the wipe has reached its own.
  const int sets = s.t.keyring->started(Op::kSet);
  s.t.keyring->hold(Op::kSet);
  order_wipe();
  ASSERT_TRUE(ServiceSetup::eventually([&] { return s.t.keyring->started(Op::kSet) > sets; }));

  testing::HeldStart held;
  // A restart, a stop and the start after it, and the keyring repair's
  // restart all go through the same door.
  start_from_settings(s.t.app, held.parts());
  // With `wipe_started` set the request is turned away at once, so the slot does not even pass
  // through a start.
  EXPECT_FALSE(status(*s.t.app).starting);
  (void)stop(*s.t.app);
  start_from_settings(s.t.app, held.parts());
  EXPECT_FALSE(status(*s.t.app).starting);
  s.t.keyring->release(Op::kSet);

  // The flag falls at the very end of the wipe thread, after the deletion and the delivery.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return !s.t.app->state.wipe_started; }));
  ASSERT_TRUE(threads_ended());
  // Neither request was put aside to run once the wipe was over.
  EXPECT_EQ(held.calls(), 0);
  EXPECT_EQ(status(*s.t.app), StatusResponse{});
  EXPECT_TRUE(std::filesystem::is_empty(s.root()));
  EXPECT_EQ(confirmations(), 1u);
}

// What holds the wipe up: a start or a stop that never comes back.
enum class HungWork { kStart, kStop };

// Here the held work is let go only after the wipe has ended, so the wipe has to use up its whole
// wait.
class WipeBesideHungWorkTest : public WipeTest, public ::testing::WithParamInterface<HungWork> {};

TEST_P(WipeBesideHungWorkTest, TheWipeGoesOnAfterItsWait) {
  s.archive.gate.serve("POST", "/device/wipe-done", 200, "{}");
  run_service();
  testing::HeldStart held;
  // The two kinds of work are tracked apart, as starters and stoppers, but share one deadline. A
  // hung start leaves no time for the stoppers, so the wait stays at 15 seconds and does not grow
  // to 30.
  if (GetParam() == HungWork::kStart) {
    start_from_settings(s.t.app, held.parts());
    ASSERT_TRUE(held.began());
  } else {
    s.hold_account_reads();
    send(*s.t.app, service::Command::SyncNow{});
    ASSERT_TRUE(s.account_read_held());
    (void)stop(*s.t.app);
  }

  const auto began = std::chrono::steady_clock::now();
  s.t.app->state.wipe_started = true;
  start_wipe(s.t.app);
  // Given more than `kWorkWait`, since the flag cannot fall before that wait is spent.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return !s.t.app->state.wipe_started; },
                                       kWorkWait + base::testing::patience(30s)));
  const auto took = std::chrono::steady_clock::now() - began;
  // A shorter time would mean that the deletion began beside work that was still running.
  EXPECT_GE(took, kWorkWait);
  std::cout << "the wipe waited "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms for the hung work\n";
  EXPECT_TRUE(std::filesystem::is_empty(s.root()));
  EXPECT_EQ(settings().local_root, std::nullopt);
  EXPECT_EQ(confirmations(), 1u);
  EXPECT_EQ(stored_credentials(), std::nullopt);

  // What the hung work brings back later leaves all of that as it is.
  held.release();
  // Lets the held account read finish too. The checks are then repeated, because the work that
  // returns could otherwise put back a service, files or the account.
  s.release_account_reads();
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(status(*s.t.app), StatusResponse{});
  EXPECT_TRUE(std::filesystem::is_empty(s.root()));
  EXPECT_EQ(settings().local_root, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Work, WipeBesideHungWorkTest,
                         ::testing::Values(HungWork::kStart, HungWork::kStop));

// The order belongs to the service that received it, not to whichever account the settings name
// when it arrives.
TEST_F(WipeTest, ALateWipeOrderOfAnAccountSignedOutLeavesTheNextOneAlone) {
  run_service();
  // The round of the first account's service waits in its account read,
  // which brings the wipe order only once that service is being stopped.
  s.hold_account_reads(403, std::string(kWipeOrder));
  send(*s.t.app, service::Command::SyncNow{});
  ASSERT_TRUE(s.account_read_held());
  (void)stop(*s.t.app);

  // Another account is signed in meanwhile; its start waits for that stop.
  ServiceSetup other;
  other.archive->put_file("Note/b.txt", "di Bruno");
  // A folder of its own, so that the file expected there can only come from the second account.
  const std::filesystem::path other_root = std::filesystem::path(s.t.dir.path()) / "radice-b";
  // Stored under the second server's address with the same e-mail, so the first account's
  // credentials stay in an entry of their own.
  service::signin::KeychainTokenStore::with_backend(std::string(app_config::kIdentifier),
                                                    other.url(), ServiceSetup::kEmail, s.t.keyring,
                                                    std::chrono::seconds(2))
      ->save(other.credentials());
  // The e-mail is left as it was, since both accounts use the same one; the server and the folder
  // are what tell them apart.
  ASSERT_TRUE(settings::update(*s.t.paths, [&](settings::Settings& now) {
    now.server_url = other.url();
    now.local_root = other_root.string();
  }));
  start_from_settings(s.t.app);
  // Only now does the first service get its wipe order, with the settings already naming the
  // second account.
  s.release_account_reads();

  ASSERT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status.has_value(); }))
      << base::json::write_compact(status(*s.t.app).to_json());
  send(*s.t.app, service::Command::SyncNow{});
  EXPECT_TRUE(
      ServiceSetup::eventually([&] { return std::filesystem::exists(other_root / "Note/b.txt"); }));
  EXPECT_EQ(settings().server_url, other.url());
  EXPECT_EQ(settings().local_root, other_root.string());
  // The setting may be absent or false; only a true would show that the late order had been
  // applied.
  EXPECT_NE(settings().wiped, true);
  EXPECT_TRUE(s.t.keyring
                  ->secret(std::string(app_config::kIdentifier),
                           other.url() + " " + std::string(ServiceSetup::kEmail))
                  .has_value());
  // `other` and its server go at the end of this body, before the fixture's application, so the
  // service that talks to them is stopped first.
  ASSERT_EQ(stop(*s.t.app).wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// What a crash during the wipe leaves for the next start.
struct Interrupted {
  // Where the wipe is cut short; empty for one that finished deleting and had only its
  // confirmation left to send.
  std::string_view crash_point;
  // The settings still name the account: the run could not write them, or
  // an older version wrote them only at the end.
  bool account_kept;
};

class InterruptedWipeTest : public WipeTest, public ::testing::WithParamInterface<Interrupted> {
 protected:
  // The session's Secret Service is there, only locked: the start waits for
  // it, whatever bus the machine running the test has.
  static StartParts locked_secret_service() {
    return {.start = bridge::start, .secret_service_missing = [] { return false; }};
  }
  // Counts the requests for the tree, the changes and the nodes, the ones that would show an
  // account being synchronised again. Account reads and confirmations are left out.
  std::size_t sync_requests() const {
    return std::ranges::count_if(s.archive.server.requests(), [](const auto& r) {
      return r.path.ends_with("/tree") || r.path.find("/changes") != std::string::npos ||
             r.path.find("/nodes/") != std::string::npos;
    });
  }
};

// Plays two starts of the program after an interrupted wipe, the first with the keyring locked and
// the second with it open. The deletion must finish without the keyring, the account must be
// forgotten in the end, and no file may be asked of the server in between.
TEST_P(InterruptedWipeTest, NothingComesBackAfterARestartWithTheKeyringLocked) {
  using Op = service::testing::LatchedKeyBackend::Op;
  s.archive.gate.serve("POST", "/device/wipe-done", 500, std::string(kNotNow));
  run_service();
  ASSERT_EQ(stop(*s.t.app).wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Kept from before the wipe, so that the cases with `account_kept` can put the account back into
  // the settings afterwards.
  const settings::Settings signed_in = settings();

  if (!GetParam().crash_point.empty()) {
    // The exit status tells a stop at the chosen point from a wipe that ran to its end or failed
    // in some other way.
    ASSERT_EQ(engine::testing::run_until_crash(GetParam().crash_point,
                                               [&] {
                                                 s.t.app->state.wipe_started = true;
                                                 // Called directly and not through `start_wipe`, so
                                                 // the crash comes on the thread that runs this
                                                 // function.
                                                 run_wipe(*s.t.app);
                                               }),
              engine::exec::kCrashExitStatus);
    // The keyring is another process: what the crashed one stored stays.
    s.t.keyring->put(std::string(app_config::kIdentifier),
                     std::string(service::wipe::kPendingAccount),
                     s.archive.credentials().access_token->expose());
  } else {
    // The deletion was over and the confirmation not yet sent.
    leave_pending(s.archive.credentials());
    // Removed and made again to leave the empty folder that a completed deletion leaves.
    std::filesystem::remove_all(s.root());
    std::filesystem::create_directory(s.root());
  }
  if (GetParam().account_kept) {
    ASSERT_TRUE(settings::save(*s.t.paths, signed_in));
  }
  // The service has already synchronised once, so only requests beyond this number count against
  // the restart.
  const std::size_t synced_before = sync_requests();

  // From here a read of the keyring fails, so whether the stored account is the wiped one cannot
  // be known. `retry_wipe_done` then finishes an interrupted deletion and leaves the confirmation
  // for later.
  s.t.keyring->fail(Op::kGet, "portachiavi bloccato");
  resume_pending_wipe(s.t.app);
  start_from_settings(s.t.app, locked_secret_service());
  // Comes about with the keyring still locked, because the deletion needs only what the pending
  // wipe recorded on disk.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return std::filesystem::is_empty(s.root()); }));
  // The keyring opens; the program is started again later.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return !status(*s.t.app).starting; }));
  // Only after the wipe's own attempts are spent.
  ASSERT_TRUE(ServiceSetup::eventually([&] {
    // The last wait, 900,000 ms, stands three times in the table, so one such sleep is not the
    // end: the schedule is spent when the clock has recorded it three times.
    return std::ranges::count(s.t.clock->sleeps(), kWipeRetryWaitsMs.back()) ==
           std::ranges::count(kWipeRetryWaitsMs, kWipeRetryWaitsMs.back());
  }));
  s.t.keyring->fail(Op::kGet, std::nullopt);
  // Awaited before the second start, which must find no account to work with.
  ASSERT_TRUE(ServiceSetup::eventually([&] { return !settings().configured(); }));
  // The start comes first this time, so that it cannot rely on `resume_pending_wipe` having
  // prepared the settings for it.
  start_from_settings(s.t.app, locked_secret_service());
  resume_pending_wipe(s.t.app);
  ASSERT_TRUE(threads_ended());

  EXPECT_EQ(status(*s.t.app), StatusResponse{});
  EXPECT_EQ(settings().wiped, true);
  EXPECT_TRUE(std::filesystem::is_empty(s.root()));
  // Neither start may have asked for the tree, the changes or a node.
  EXPECT_EQ(sync_requests(), synced_before);
  // Kept for a later start.
  EXPECT_TRUE(service::wipe::wipe_pending(data_dir()));
}

// Both crash points run with the account gone from the settings and with it still there. The case
// without a crash keeps the account, so there the keyring has to tell that it is the wiped one.
INSTANTIATE_TEST_SUITE_P(Crashes, InterruptedWipeTest,
                         ::testing::Values(Interrupted{service::wipe::kCrashFolderEmptied, false},
                                           Interrupted{service::wipe::kCrashFolderEmptied, true},
                                           Interrupted{service::wipe::kCrashDataClearing, false},
                                           Interrupted{service::wipe::kCrashDataClearing, true},
                                           Interrupted{"", true}));

}  // namespace
}  // namespace corvessa::desktop::bridge
