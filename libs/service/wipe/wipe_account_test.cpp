#include "service/wipe/wipe_account.h"

#include <gtest/gtest.h>


#include "platform/testing/temp_dir.h"
#include "protocol/testing/scripted_sync_api.h"
#include "service/account/folder_owner.h"
#include "service/testing/latched_key_backend.h"
#include "service/wipe/confirm.h"

namespace corvessa::service::wipe {
namespace {

using platform::testing::TempDir;
using protocol::Secret;

constexpr const char* kAppId = "it.corvessa.test.account-wipe";
constexpr const char* kUrl = "https://archivio.example";
constexpr const char* kEmail = "anna@example.it";

TEST(WipeAccountTest, EmptiesFolderAndDataThenTheConfirmationClearsTheRest) {
  TempDir tmp;
  tmp.mkdir("cartella");
  tmp.mkdir("cartella/Documenti");
  tmp.write("cartella/Documenti/lettera.txt", "l");
  tmp.write("cartella/foto.jpg", "f");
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

  const protocol::WipeDoneReport report = wipe_account({
      .local_root = tmp.at("cartella"),
      .server_url = kUrl,
      .email = kEmail,
      .data_dir = tmp.at("dati"),
      .app_id = kAppId,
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
  EXPECT_EQ(report.removed_files, 2u);
  EXPECT_EQ(report.errors, 0u);
  EXPECT_TRUE(tmp.names("cartella").empty());
  EXPECT_TRUE(tmp.names("cache").empty());
  EXPECT_EQ(tmp.names("dati"), (std::vector<std::string>{".~sync-wipe-pending.json", "EBWebView"}));
  EXPECT_EQ(load_pending(tmp.at("dati"))->report.removed_files, 2u);
  EXPECT_EQ(keyring->secret(kAppId, "remote-wipe"), "a1");

  auto api = std::make_shared<protocol::testing::ScriptedSyncApi>();
  api->answers().device_wipe_done.push();
  PendingWipeDone done{.data_dir = tmp.at("dati"),
                       .api = api,
                       .report = report,
                       .app_id = kAppId,
                       .keyring = keyring};
  EXPECT_TRUE(done.send());
  EXPECT_EQ(tmp.names("dati"), (std::vector<std::string>{"EBWebView"}));
  EXPECT_EQ(keyring->secret(kAppId, "remote-wipe"), std::nullopt);
}

TEST(WipeAccountTest, WithoutAnAccessTokenNothingIsLeftPending) {
  TempDir tmp;
  tmp.mkdir("dati");
  auto keyring = std::make_shared<testing::LatchedKeyBackend>();
  const protocol::WipeDoneReport report =
      wipe_account({.local_root = tmp.at("manca"),
                    .server_url = kUrl,
                    .email = kEmail,
                    .data_dir = tmp.at("dati"),
                    .app_id = kAppId,
                    .credentials = protocol::StoredCredentials{.server_url = kUrl,
                                                               .refresh_token = Secret("r1")},
                    .keyring = keyring});
  EXPECT_EQ(report.removed_files, 0u);
  EXPECT_EQ(report.errors, 0u);
  EXPECT_FALSE(wipe_pending(tmp.at("dati")));
  EXPECT_EQ(keyring->started(testing::LatchedKeyBackend::Op::kSet), 0);
}

}  // namespace
}  // namespace corvessa::service::wipe
