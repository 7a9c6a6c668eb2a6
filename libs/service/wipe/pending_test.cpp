/*
 * Checks saving, loading, migrating and removing a wipe confirmation against a temporary folder
 * and a keyring backend that can be told to fail. One fixed set of credentials yields one fixed
 * confirmation, which the cases save, read back and compare with a golden text. Failures are
 * provoked on both sides, the keyring and the file, to show what each leaves behind. The last test
 * talks to the system keyring and is skipped unless its environment variable is set.
 */
#include "service/wipe/pending.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/temp_dir.h"
#include "service/testing/latched_key_backend.h"

namespace corvessa::service::wipe {
namespace {

using platform::testing::TempDir;
using protocol::Secret;
using protocol::StoredCredentials;
using testing::LatchedKeyBackend;
using Op = LatchedKeyBackend::Op;

constexpr const char* kPendingAppId = "it.corvessa.test.wipe";
// SHA-256 of "abc".
constexpr const char* kAbcFingerprint =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The exact file text: neither `access_token` nor the absent `under_way` appears as a key.
constexpr const char* kGolden =
    R"({"server_url":"https://archivio.example","device_id":"dev-1",)"
    R"("refresh_fingerprint":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",)"
    R"("report":{"removed_files":3,"errors":1},"created":1700000000})";

// The refresh token is "abc" so that its hash is kAbcFingerprint; passing std::nullopt gives
// credentials that Pending::make refuses.
StoredCredentials signed_in(std::optional<std::string> access = "a1") {
  return {.server_url = "https://archivio.example",
          .account_email = "anna@example.it",
          .device_id = "dev-1",
          .refresh_token = Secret("abc"),
          .access_token = access ? std::optional(Secret(*access)) : std::nullopt};
}

Pending pending() {
  return *Pending::make(signed_in(), {.removed_files = 3, .errors = 1}, 1'700'000'000);
}

class PendingTest : public ::testing::Test {
 protected:
  std::optional<std::string> token() const {
    return keyring_->secret(kPendingAppId, std::string(kPendingAccount));
  }

  TempDir data_;
  std::shared_ptr<LatchedKeyBackend> keyring_ = std::make_shared<LatchedKeyBackend>();
};

TEST_F(PendingTest, IsMadeOnlyFromCredentialsWithAnAccessToken) {
  EXPECT_EQ(Pending::make(signed_in(std::nullopt), {}, 1), std::nullopt);
  const Pending made = pending();
  EXPECT_EQ(made.refresh_fingerprint, kAbcFingerprint);
  EXPECT_EQ(made.credentials(), (StoredCredentials{.server_url = "https://archivio.example",
                                                   .account_email = "",
                                                   .device_id = "dev-1",
                                                   .refresh_token = Secret(""),
                                                   .access_token = Secret("a1")}));
}

TEST_F(PendingTest, IsSavedAsCompactJsonWithoutTheTokenReadableOnlyByTheUser) {
  // Nothing in the test creates these two levels beforehand, so the save has to.
  const std::string dir = data_.at("dati/annidata");
  ASSERT_TRUE(save_pending(dir, kPendingAppId, pending(), keyring_));
  EXPECT_EQ(data_.read("dati/annidata/.~sync-wipe-pending.json"), kGolden);
  EXPECT_EQ(data_.mode("dati/annidata/.~sync-wipe-pending.json"), 0600);
  EXPECT_FALSE(data_.exists("dati/annidata/.~sync-wipe-pending.json.tmp"));
  EXPECT_EQ(token(), "a1");

  // load_pending never asks the keyring, so the token saved a moment ago is missing from what it
  // returns.
  Pending without_token = pending();
  without_token.access_token.reset();
  EXPECT_EQ(load_pending(dir), without_token);
  EXPECT_TRUE(wipe_pending(dir));

  remove_pending(dir, kPendingAppId, keyring_);
  EXPECT_FALSE(wipe_pending(dir));
  EXPECT_EQ(token(), std::nullopt);
}

TEST_F(PendingTest, AKeyringFailureWritesNoFile) {
  keyring_->fail(Op::kSet, "portachiavi chiuso");
  // The keyring's text must come through unchanged, and the failed set must stop the save before
  // the file is touched.
  EXPECT_EQ(save_pending(data_.path(), kPendingAppId, pending(), keyring_),
            std::unexpected(std::string("portachiavi chiuso")));
  EXPECT_FALSE(wipe_pending(data_.path()));
}

TEST_F(PendingTest, AFileThatCannotBeWrittenTakesTheKeyringEntryAway) {
  // A folder where the file should go: the rename over it fails.
  data_.mkdir(".~sync-wipe-pending.json");
  data_.write(".~sync-wipe-pending.json/occupato", "");
  EXPECT_FALSE(save_pending(data_.path(), kPendingAppId, pending(), keyring_));
  EXPECT_EQ(token(), std::nullopt);
  // A missing token would also fit a set that never ran; the started remove shows that the entry
  // was taken back.
  EXPECT_EQ(keyring_->started(Op::kRemove), 1);
}

TEST_F(PendingTest, TheOlderFormIsReadAndItsTokenMovedIntoTheKeyring) {
  // The unknown key `altro` must not stop the reading, and it is gone after the rewrite, since the
  // result equals kGolden.
  data_.write(".~sync-wipe-pending.json",
              R"({"server_url":"https://archivio.example","device_id":"dev-1",)"
              R"("access_token":"a1","refresh_fingerprint":")" +
                  std::string(kAbcFingerprint) +
                  R"(","report":{"removed_files":3,"errors":1},"created":1700000000,"altro":1})");
  EXPECT_EQ(load_pending(data_.path()), pending());

  // The returned value still has the token although the file has just lost it, so the caller can
  // send at once.
  EXPECT_EQ(load_migrating(data_.path(), kPendingAppId, keyring_), pending());
  EXPECT_EQ(data_.read(".~sync-wipe-pending.json"), kGolden);
  EXPECT_EQ(token(), "a1");
}

TEST_F(PendingTest, TheOlderFormKeepsItsTokenWhileTheKeyringFails) {
  data_.write(".~sync-wipe-pending.json",
              R"({"server_url":"s","device_id":"d","access_token":"a1",)"
              R"("refresh_fingerprint":"f","report":{"removed_files":0,"errors":0},"created":1})");
  keyring_->fail(Op::kSet, "no");
  const std::optional<Pending> loaded = load_migrating(data_.path(), kPendingAppId, keyring_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->access_token, Secret("a1"));
  // Read again from disk: save_pending gave up before writing, so the token is still in the file.
  EXPECT_EQ(load_pending(data_.path())->access_token, Secret("a1"));
}

TEST_F(PendingTest, UnreadableFilesLoadAsNothing) {
  // Empty, not JSON, required members missing, and a negative count: each ends as none rather than
  // as a partly filled value.
  for (const char* text : {"", "non json", R"({"server_url":"s","device_id":"d"})",
                           R"({"server_url":"s","device_id":"d","refresh_fingerprint":"f",)"
                           R"("report":{"removed_files":-1,"errors":0},"created":1})"}) {
    data_.write(".~sync-wipe-pending.json", text);
    EXPECT_EQ(load_pending(data_.path()), std::nullopt) << text;
  }
  // The last text is still on disk, so a file that exists but cannot be parsed matches no
  // credentials.
  EXPECT_FALSE(wipe_pending_for(data_.path(), signed_in()));
}

TEST_F(PendingTest, BelongsToCredentialsOfTheSameServerAndRefreshToken) {
  ASSERT_TRUE(save_pending(data_.path(), kPendingAppId, pending(), keyring_));
  StoredCredentials other_server = signed_in();
  // One trailing slash is enough to differ, as URLs are compared without normalising.
  other_server.server_url = "https://archivio.example/";
  StoredCredentials other_token = signed_in();
  other_token.refresh_token = Secret("abd");
  StoredCredentials other_access = signed_in(std::nullopt);
  EXPECT_TRUE(wipe_pending_for(data_.path(), signed_in()));
  // No access token here, yet it matches: only server and refresh token decide.
  EXPECT_TRUE(wipe_pending_for(data_.path(), other_access));
  EXPECT_FALSE(wipe_pending_for(data_.path(), other_server));
  EXPECT_FALSE(wipe_pending_for(data_.path(), other_token));
}

// Needs the private keyring that the "keyring" test label starts.
TEST(RealKeyringWipeTest, TheTokenLivesInTheKeyringEntryOfTheApplication) {
  if (std::getenv("CORVESSA_KEYRING_SESSION") == nullptr) {
    GTEST_SKIP() << "needs the private keyring session (ctest -L keyring)";
  }
  TempDir data;
  signin::SystemKeychain keychain;
  // The default keyring argument builds its own SystemKeychain, so reading the entry through
  // `keychain` shows that it lives outside either object.
  ASSERT_TRUE(save_pending(data.path(), kPendingAppId, pending()));
  EXPECT_EQ(keychain.get(kPendingAppId, "remote-wipe"), "a1");
  EXPECT_EQ(pending_token(kPendingAppId), Secret("a1"));
  remove_pending(data.path(), kPendingAppId);
  EXPECT_EQ(keychain.get(kPendingAppId, "remote-wipe"), std::nullopt);
  EXPECT_FALSE(wipe_pending(data.path()));
}

}  // namespace
}  // namespace corvessa::service::wipe
