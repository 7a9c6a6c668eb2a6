#include "service/signin/keychain_token_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/json/json.h"
#include "service/testing/latched_key_backend.h"

namespace corvessa::service::signin {
namespace {

using protocol::Secret;
using protocol::StoredCredentials;
using testing::LatchedKeyBackend;
using Op = LatchedKeyBackend::Op;
using namespace std::chrono_literals;

constexpr const char* kService = "it.corvessa.test";
constexpr std::chrono::milliseconds kShort = 100ms;

StoredCredentials credentials(std::string refresh, std::optional<std::string> access = "a1") {
  return {.server_url = "https://archivio.example",
          .account_email = "anna@example.it",
          .device_id = "dev-1",
          .refresh_token = Secret(std::move(refresh)),
          .access_token = access ? std::optional(Secret(*access)) : std::nullopt};
}

// The tables are shared by the whole process: every test names its own entry.
std::string fresh_email() {
  static std::atomic<int> next{0};
  return "utente" + std::to_string(next++) + "@example.it";
}

class KeychainTokenStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<KeychainTokenStore> store(std::chrono::milliseconds timeout = 2s) {
    return KeychainTokenStore::with_backend(kService, "https://archivio.example", email_, backend_,
                                            timeout);
  }
  std::string account() const { return "https://archivio.example " + email_; }
  std::optional<std::string> stored() const { return backend_->secret(kService, account()); }

  // A keyring thread has returned; give its completion a moment to apply.
  void settle(Op op, int count) {
    ASSERT_TRUE(backend_->wait_finished(op, count));
    std::this_thread::sleep_for(50ms);
  }

  void TearDown() override {
    for (Op op : {Op::kGet, Op::kSet, Op::kRemove}) backend_->release(op);
  }

  std::string email_ = fresh_email();
  std::shared_ptr<LatchedKeyBackend> backend_ = std::make_shared<LatchedKeyBackend>();
};

TEST_F(KeychainTokenStoreTest, SavedCredentialsRoundTripThroughTheKeyringAsCompactJson) {
  store()->save(credentials("r1", std::nullopt));
  EXPECT_EQ(stored(),
            R"({"server_url":"https://archivio.example","account_email":"anna@example.it",)"
            R"("device_id":"dev-1","refresh_token":"r1","access_token":null})");
  EXPECT_FALSE(store()->last_save_failed());

  // Another store of the same entry answers from what is known, then the keyring.
  EXPECT_EQ(store()->load(), credentials("r1", std::nullopt));
  EXPECT_EQ(backend_->started(Op::kGet), 0);
  EXPECT_EQ(store()->reload(), credentials("r1", std::nullopt));
  EXPECT_EQ(backend_->started(Op::kGet), 1);

  store()->clear();
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(store()->load(), std::nullopt);
  EXPECT_EQ(store()->reload(), std::nullopt);
}

TEST_F(KeychainTokenStoreTest, AbsentOrUnreadableSecretsLoadAsNoCredentials) {
  for (std::optional<std::string> secret :
       {std::optional<std::string>(), std::optional<std::string>("not json"),
        std::optional<std::string>(R"({"server_url":"x"})")}) {
    email_ = fresh_email();
    if (secret) backend_->put(kService, account(), *secret);
    auto loaded = store()->try_load();
    ASSERT_TRUE(loaded.has_value()) << secret.value_or("(absent)");
    EXPECT_EQ(*loaded, std::nullopt);
    // Known to be empty: no second keyring call.
    const int gets = backend_->started(Op::kGet);
    EXPECT_EQ(store()->try_load(), std::nullopt);
    EXPECT_EQ(backend_->started(Op::kGet), gets);
  }
}

TEST_F(KeychainTokenStoreTest, KeyringFailuresAreReportedByTryLoadButNotRecorded) {
  backend_->fail(Op::kGet, "portachiavi rotto");
  EXPECT_EQ(store()->try_load(), std::unexpected(std::string("portachiavi rotto")));
  EXPECT_EQ(store()->load(), std::nullopt);
  backend_->fail(Op::kGet, std::nullopt);
  backend_->put(kService, account(),
                base::json::write_compact(base::json::to_value(credentials("r1"))));
  EXPECT_EQ(store()->try_load(), credentials("r1"));
}

TEST_F(KeychainTokenStoreTest, SaveWritesOnlyWhatTheKeyringMayLack) {
  auto s = store();
  s->save(credentials("r1"));
  s->save(credentials("r1"));
  EXPECT_EQ(backend_->started(Op::kSet), 1);

  // Only the access token differs.
  s->save(credentials("r1", std::nullopt));
  EXPECT_EQ(backend_->started(Op::kSet), 2);

  backend_->fail(Op::kSet, "scrittura rifiutata");
  s->save(credentials("r2"));
  EXPECT_TRUE(s->last_save_failed());
  EXPECT_EQ(s->load(), credentials("r2"));

  // The same credentials again after the failure: written again.
  backend_->fail(Op::kSet, std::nullopt);
  s->save(credentials("r2"));
  EXPECT_EQ(backend_->started(Op::kSet), 4);
  EXPECT_FALSE(s->last_save_failed());
}

TEST_F(KeychainTokenStoreTest, AReadInTimeClearsAFailedSave) {
  backend_->fail(Op::kSet, "scrittura rifiutata");
  store()->save(credentials("r1"));
  ASSERT_TRUE(store()->last_save_failed());
  EXPECT_EQ(store()->reload(), std::nullopt);
  EXPECT_FALSE(store()->last_save_failed());
  EXPECT_EQ(store()->load(), std::nullopt);
}

TEST_F(KeychainTokenStoreTest, AHeldReadIsRefusedAtOnceWhileItRunsAndFillsTheCacheWhenAnswered) {
  backend_->put(kService, account(),
                base::json::write_compact(base::json::to_value(credentials("r1"))));
  backend_->hold(Op::kGet);
  auto s = store(kShort);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(s->reload(), std::unexpected(std::string(kKeyringWaiting)));
  EXPECT_GE(std::chrono::steady_clock::now() - before, kShort);

  // Refused without a wait and without a second keyring thread.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(s->try_load(), std::unexpected(std::string(kKeyringWaiting)));
  EXPECT_EQ(store(kShort)->reload(), std::unexpected(std::string(kKeyringWaiting)));
  EXPECT_LT(std::chrono::steady_clock::now() - again, kShort);
  EXPECT_EQ(backend_->started(Op::kGet), 1);

  // Other operations on the entry still go ahead.
  s->save(credentials("r1"));
  EXPECT_EQ(backend_->started(Op::kSet), 1);

  backend_->release(Op::kGet);
  settle(Op::kGet, 1);
  EXPECT_EQ(s->try_load(), credentials("r1"));
  EXPECT_EQ(backend_->started(Op::kGet), 1);
}

TEST_F(KeychainTokenStoreTest, ALateReadLeavesWhatAClearRecordedMeanwhile) {
  backend_->put(kService, account(),
                base::json::write_compact(base::json::to_value(credentials("r1"))));
  backend_->hold(Op::kGet);
  auto s = store(kShort);
  EXPECT_FALSE(s->reload().has_value());
  s->clear();
  backend_->put(kService, account(),
                base::json::write_compact(base::json::to_value(credentials("r1"))));
  backend_->release(Op::kGet);
  settle(Op::kGet, 1);
  EXPECT_EQ(s->try_load(), std::nullopt);
}

TEST_F(KeychainTokenStoreTest, AClearDuringAHeldWriteRemovesTheEntryOnceTheWriteEnds) {
  backend_->hold(Op::kSet);
  auto s = store(kShort);
  s->save(credentials("r1"));
  EXPECT_TRUE(s->last_save_failed());
  s->clear();
  EXPECT_FALSE(s->last_save_failed());
  EXPECT_EQ(backend_->started(Op::kRemove), 1);

  backend_->release(Op::kSet);
  ASSERT_TRUE(backend_->wait_finished(Op::kRemove, 2));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(s->load(), std::nullopt);
}

TEST_F(KeychainTokenStoreTest, AClearedStoreSavesNothingMoreWhileAFreshStoreOfTheEntryDoes) {
  auto signed_out = store();
  signed_out->save(credentials("r1"));
  signed_out->clear();
  // A renewal of the signed-out session ending late.
  signed_out->save(credentials("r2"));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(signed_out->load(), std::nullopt);
  EXPECT_EQ(backend_->started(Op::kSet), 1);

  // Signing in again goes through a store of its own.
  store()->save(credentials("r3"));
  EXPECT_EQ(store()->load(), credentials("r3"));
  EXPECT_TRUE(stored().has_value());
}

TEST_F(KeychainTokenStoreTest, AClearedStoreLoadsNothingOnceTheAccountSignsInAgain) {
  auto signed_out = store();
  signed_out->save(credentials("r1"));
  signed_out->clear();
  store()->save(credentials("r2"));
  EXPECT_EQ(signed_out->load(), std::nullopt);
  EXPECT_EQ(signed_out->try_load(), std::nullopt);
  EXPECT_EQ(signed_out->reload(), std::nullopt);
  EXPECT_EQ(backend_->started(Op::kGet), 0);
  // The new sign-in keeps its credentials.
  EXPECT_EQ(store()->reload(), credentials("r2"));
}

TEST_F(KeychainTokenStoreTest, ANewerSaveDuringAHeldWriteStaysUnsaved) {
  backend_->hold(Op::kSet);
  auto s = store(kShort);
  s->save(credentials("r1"));
  s->save(credentials("r2"));  // refused: the first write is still running
  EXPECT_EQ(backend_->started(Op::kSet), 1);
  EXPECT_EQ(s->load(), credentials("r2"));

  backend_->release(Op::kSet);
  settle(Op::kSet, 1);
  EXPECT_TRUE(s->last_save_failed());

  // The next save of the same credentials writes them.
  s->save(credentials("r2"));
  EXPECT_FALSE(s->last_save_failed());
  EXPECT_EQ(backend_->started(Op::kSet), 2);
}

TEST_F(KeychainTokenStoreTest, AHeldWriteConfirmedLateClearsTheUnsavedMark) {
  backend_->hold(Op::kSet);
  auto s = store(kShort);
  s->save(credentials("r1"));
  EXPECT_TRUE(s->last_save_failed());
  backend_->release(Op::kSet);
  settle(Op::kSet, 1);
  EXPECT_FALSE(s->last_save_failed());
}

}  // namespace
}  // namespace corvessa::service::signin
