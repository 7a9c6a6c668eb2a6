/*
 * Checks what a wipe leaves on disk and in the keyring. The first test follows a wipe through to
 * the sent confirmation; the second runs one whose credentials hold no access token. The
 * parameterised test ends a wipe at a crash point and lets retry_wipe_done finish it, so the
 * pending file in the data folder is what carries the state from one run to the next.
 */
#include "service/wipe/wipe_account.h"

#include <gtest/gtest.h>

#include "engine/exec/crash_point.h"
#include "engine/testing/crash_child.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/fake_clock.h"
#include "protocol/testing/scripted_sync_api.h"
#include "service/account/folder_owner.h"
#include "service/signin/client_options.h"
#include "service/testing/latched_key_backend.h"
#include "service/wipe/confirm.h"

namespace corvessa::service::wipe {
namespace {

using platform::testing::TempDir;
using protocol::Secret;

constexpr const char* kAccountWipeAppId = "it.corvessa.test.account-wipe";
constexpr const char* kUrl = "https://archivio.example";
constexpr const char* kEmail = "anna@example.it";

TEST(WipeAccountTest, EmptiesFolderAndDataThenTheConfirmationClearsTheRest) {
  TempDir tmp;
  tmp.mkdir("cartella");
  tmp.mkdir("cartella/Documenti");
  tmp.write("cartella/Documenti/lettera.txt", "l");
  tmp.write("cartella/foto.jpg", "f");
  // The marker must name the same server and email as the wipe below. Without it wipe_folder
  // refuses with kNoMarker and the folder keeps its files.
  ASSERT_TRUE(account::FolderOwner::normalised(kUrl, kEmail).write(tmp.at("cartella")));
  tmp.mkdir("dati");
  tmp.mkdir("dati/EBWebView");
  tmp.mkdir("dati/stati");
  tmp.write("dati/stati/stato.db", "s");
  tmp.mkdir("dati/logs");
  tmp.write("dati/prima-scelta.json", "{}");
  tmp.mkdir("cache");
  tmp.write("cache/anteprima", "a");
  auto keyring = std::make_shared<testing::LatchedKeyBackend>();

  // The data folder is listed as protected, which bars it from being the synchronised folder. It
  // does not stop clear_dir, which is never given that list, from emptying it.
  const protocol::WipeDoneReport report = wipe_account({
      .local_root = tmp.at("cartella"),
      .server_url = kUrl,
      .email = kEmail,
      .data_dir = tmp.at("dati"),
      .app_id = kAccountWipeAppId,
      .credentials = protocol::StoredCredentials{.server_url = kUrl,
                                                 .account_email = kEmail,
                                                 .device_id = "dev-1",
                                                 .refresh_token = Secret("r1"),
                                                 .access_token = Secret("a1")},
      .guard = {.protected_paths = {tmp.at("dati")},
                .extra_dirs = {tmp.at("cache")},
                .home = tmp.at("casa")},
      .now_s = 1'700'000'000,
      .keyring = keyring,
  });
  // The two are lettera.txt and foto.jpg. Folders, the owner marker and what goes from the data
  // and cache folders are not counted.
  EXPECT_EQ(report.removed_files, 2u);
  EXPECT_EQ(report.errors, 0u);
  EXPECT_TRUE(tmp.names("cartella").empty());
  EXPECT_TRUE(tmp.names("cache").empty());
  EXPECT_EQ(tmp.names("dati"), (std::vector<std::string>{".~sync-wipe-pending.json", "EBWebView"}));
  EXPECT_EQ(load_pending(tmp.at("dati"))->report.removed_files, 2u);
  // The access token is kept under its own keyring entry, so the confirmation can still be sent
  // once the account's data is gone.
  EXPECT_EQ(keyring->secret(kAccountWipeAppId, "remote-wipe"), "a1");

  auto api = std::make_shared<protocol::testing::ScriptedSyncApi>();
  api->answers().device_wipe_done.push();
  PendingWipeDone done{.data_dir = tmp.at("dati"),
                       .api = api,
                       .report = report,
                       .app_id = kAccountWipeAppId,
                       .keyring = keyring};
  // A confirmation that went through takes its file and its keyring secret with it; the web view's
  // data stays.
  EXPECT_TRUE(done.send());
  EXPECT_EQ(tmp.names("dati"), (std::vector<std::string>{"EBWebView"}));
  EXPECT_EQ(keyring->secret(kAccountWipeAppId, "remote-wipe"), std::nullopt);
}

// The credentials hold a refresh token alone, so no confirmation is recorded and no write to the
// keyring starts. The wipe itself still runs.
TEST(WipeAccountTest, WithoutAnAccessTokenNothingIsLeftPending) {
  TempDir tmp;
  tmp.mkdir("dati");
  auto keyring = std::make_shared<testing::LatchedKeyBackend>();
  const protocol::WipeDoneReport report =
      wipe_account({.local_root = tmp.at("manca"),
                    .server_url = kUrl,
                    .email = kEmail,
                    .data_dir = tmp.at("dati"),
                    .app_id = kAccountWipeAppId,
                    .credentials = protocol::StoredCredentials{.server_url = kUrl,
                                                               .refresh_token = Secret("r1")},
                    .keyring = keyring});
  // The folder does not exist, which wipe_folder refuses as kMissing; report_of turns that into
  // zero files and zero errors.
  EXPECT_EQ(report.removed_files, 0u);
  EXPECT_EQ(report.errors, 0u);
  EXPECT_FALSE(wipe_pending(tmp.at("dati")));
  EXPECT_EQ(keyring->started(testing::LatchedKeyBackend::Op::kSet), 0);
}

// The wipe of one account's folder and data, ended by a crash at `point`;
// the next start finishes it.
class InterruptedWipeTest : public ::testing::TestWithParam<std::string_view> {
 protected:
  // url() is plain HTTP on the loopback address. The permission is set through a free function and
  // would outlast the suite, so it is withdrawn at the end.
  static void SetUpTestSuite() { signin::set_loopback_http_allowed(true); }
  static void TearDownTestSuite() { signin::set_loopback_http_allowed(false); }

  // Three user files go into the folder, the number the final report must show. The marker is
  // written for url(), not kUrl, because wipe() names that server.
  InterruptedWipeTest() {
    tmp_.mkdir("cartella");
    tmp_.mkdir("cartella/Documenti");
    tmp_.write("cartella/Documenti/lettera.txt", "l");
    tmp_.write("cartella/foto.jpg", "f");
    tmp_.write("cartella/nota.md", "n");
    EXPECT_TRUE(account::FolderOwner::normalised(url(), kEmail).write(tmp_.at("cartella")));
    tmp_.mkdir("dati");
    tmp_.mkdir("dati/EBWebView");
    tmp_.mkdir("dati/stati");
    tmp_.mkdir("dati/stati/anna");
    tmp_.write("dati/stati/anna/stato.db", "s");
    tmp_.mkdir("cache");
    tmp_.write("cache/anteprima", "a");
    // The keyring is another process: what the crashed one stored stays.
    keyring_->put(kAccountWipeAppId, "remote-wipe", "a1");
  }

  // Nothing answers there: the confirmation stays for a later start.
  std::string url() const { return "http://127.0.0.1:9/archivio"; }
  // Shared by the interrupted wipe and the retry, so the second run covers the same extra folder
  // and applies the same checks.
  WipeGuard guard() const {
    return {.protected_paths = {tmp_.at("dati")},
            .extra_dirs = {tmp_.at("cache")},
            .home = tmp_.at("casa")};
  }
  AccountWipe wipe() const {
    return {.local_root = tmp_.at("cartella"),
            .server_url = url(),
            .email = kEmail,
            .data_dir = tmp_.at("dati"),
            .app_id = kAccountWipeAppId,
            .credentials = protocol::StoredCredentials{.server_url = url(),
                                                       .account_email = kEmail,
                                                       .device_id = "dev-1",
                                                       .refresh_token = Secret("r1"),
                                                       .access_token = Secret("a1")},
            .guard = guard(),
            .now_s = 1'700'000'000,
            .keyring = keyring_};
  }
  TempDir tmp_;
  std::shared_ptr<testing::LatchedKeyBackend> keyring_ =
      std::make_shared<testing::LatchedKeyBackend>();
};

// At either crash point the folder is already empty and its marker gone, so the second walk is
// refused with kNoMarker. The resumed run then keeps the count saved before the marker went,
// instead of reporting the refusal as an error.
TEST_P(InterruptedWipeTest, TheNextStartFinishesItBeforeTheConfirmationOfEveryFileRemoved) {
  const AccountWipe interrupted = wipe();
  // The exit status proves that the crash point was reached; a wipe that ran to its end would not
  // give it.
  ASSERT_EQ(engine::testing::run_until_crash(GetParam(), [&] { (void)wipe_account(interrupted); }),
            engine::exec::kCrashExitStatus);

  const auto clock = std::make_shared<protocol::testing::FakeClock>(1'700'000'100);
  // The local deletion is finished even though the server cannot be reached; the answer to try
  // later concerns the confirmation alone.
  EXPECT_EQ(retry_wipe_done(tmp_.at("dati"), std::nullopt, kAccountWipeAppId, guard(),
                            {.clock = clock, .keyring = keyring_}),
            WipeRetry::kTryLater);
  EXPECT_TRUE(tmp_.names("cartella").empty());
  EXPECT_EQ(tmp_.names("dati"),
            (std::vector<std::string>{".~sync-wipe-pending.json", "EBWebView"}));
  EXPECT_TRUE(tmp_.names("cache").empty());
  const std::optional<Pending> pending = load_pending(tmp_.at("dati"));
  ASSERT_TRUE(pending);
  // carry_out resets this after the data folders are cleared, so an empty value means that nothing
  // local is left to do.
  EXPECT_EQ(pending->under_way, std::nullopt);
  // lettera.txt, foto.jpg and nota.md, counted by the crashed run: 3 saved, and nothing added by
  // the refused second walk.
  EXPECT_EQ(pending->report, (protocol::WipeDoneReport{.removed_files = 3, .errors = 0}));
}

// The first point comes before the final report is recorded, the second after it but before the
// data folders are cleared.
INSTANTIATE_TEST_SUITE_P(Crashes, InterruptedWipeTest,
                         ::testing::Values(kCrashFolderEmptied, kCrashDataClearing));

}  // namespace
}  // namespace corvessa::service::wipe
