/*
 * Exercises `SystemKeychain` against a running keyring: the round trip of a secret, an item
 * written by the secret-tool program, and a `KeychainTokenStore` whose entries are checked through
 * the keychain. Each test uses its own service name and removes its items at the end, so that
 * tests do not meet each other's entries and a later run starts empty.
 */
#include "service/signin/system_keychain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json/json.h"
#include "service/signin/keychain_token_store.h"

namespace corvessa::service::signin {
namespace {

using protocol::Secret;
using protocol::StoredCredentials;

// These need the private keyring that the "keyring" test label starts; in a
// plain run they skip.
class RealKeyringTest : public ::testing::Test {
 protected:
  // Skipping in SetUp() keeps the test body from running, so a plain run leaves the desktop's
  // keyring alone.
  void SetUp() override {
    if (std::getenv("CORVESSA_KEYRING_SESSION") == nullptr) {
      GTEST_SKIP() << "needs the private keyring session (ctest -L keyring)";
    }
  }
  SystemKeychain keychain_;
};

TEST_F(RealKeyringTest, SecretsAreStoredReplacedAndRemoved) {
  const std::string service = "it.corvessa.test.roundtrip";
  const std::string account = "https://archivio.example anna@example.it";
  // Holds only if the lookup succeeded and found nothing; a keyring error would not compare equal
  // to nullopt.
  EXPECT_EQ(keychain_.get(service, account), std::nullopt);
  ASSERT_TRUE(keychain_.set(service, account, "primo"));
  ASSERT_TRUE(keychain_.set(service, account, "secondo"));
  EXPECT_EQ(keychain_.get(service, account), "secondo");
  // Entries of other accounts are apart.
  EXPECT_EQ(keychain_.get(service, "https://archivio.example bruno@example.it"), std::nullopt);
  ASSERT_TRUE(keychain_.remove(service, account));
  EXPECT_EQ(keychain_.get(service, account), std::nullopt);
  // Nothing is left to remove here, and that counts as success.
  EXPECT_TRUE(keychain_.remove(service, account));
}

TEST_F(RealKeyringTest, EntriesWrittenByAnotherClientWithOurAttributesAreFound) {
  // printf adds no newline, so the stored secret is exactly the text expected below. The label is
  // not an attribute and plays no part in the lookup.
  const int rc = std::system(
      "printf 'dal vecchio client' | secret-tool store --label=altro "
      "service it.corvessa.test.seeded username 'https://archivio.example anna@example.it' "
      "target default");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(keychain_.get("it.corvessa.test.seeded", "https://archivio.example anna@example.it"),
            "dal vecchio client");
  EXPECT_TRUE(
      keychain_.remove("it.corvessa.test.seeded", "https://archivio.example anna@example.it"));
}

TEST_F(RealKeyringTest, TheTokenStoreKeepsCredentialsInTheKeyring) {
  const StoredCredentials saved{.server_url = "https://archivio.example",
                                .account_email = "carla@example.it",
                                .device_id = "dev-9",
                                .refresh_token = Secret("r9"),
                                .access_token = std::nullopt};
  const std::string service = "it.corvessa.test.store";
  // The store is expected to join the server URL and the email with one space to form the account
  // name.
  const std::string account = "https://archivio.example carla@example.it";
  auto store = KeychainTokenStore::create(service, saved.server_url, saved.account_email);
  store->save(saved);
  EXPECT_FALSE(store->last_save_failed());
  EXPECT_EQ(keychain_.get(service, account),
            base::json::write_compact(base::json::to_value(saved)));
  EXPECT_EQ(store->reload(), saved);

  store->clear();
  EXPECT_EQ(keychain_.get(service, account), std::nullopt);

  // Text that does not parse must read as no credentials.
  ASSERT_TRUE(keychain_.set(service, account, "non è JSON"));
  EXPECT_EQ(store->reload(), std::nullopt);
  EXPECT_TRUE(keychain_.remove(service, account));
}

}  // namespace
}  // namespace corvessa::service::signin
