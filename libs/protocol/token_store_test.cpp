/*
 * Checks that the in-memory store hands out independent copies, that the base class's default
 * methods agree with `load`, and that parallel saves, loads and clears never expose a mixed
 * record.
 */
#include "protocol/token_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace corvessa::protocol {
namespace {

// Records differ only in the refresh token, so comparing whole records shows which save is held.
StoredCredentials credentials(std::string refresh) {
  return {.server_url = "https://archivio.example",
          .account_email = "anna@example.it",
          .device_id = "dev",
          .refresh_token = Secret(std::move(refresh)),
          .access_token = Secret("acc")};
}

TEST(MemoryTokenStore, HoldsACopyUntilClearedOrReplaced) {
  MemoryTokenStore store;
  EXPECT_EQ(store.load(), std::nullopt);

  StoredCredentials saved = credentials("r1");
  store.save(saved);
  // Changing the caller's object after the save would show up in `load` if the store kept a
  // reference.
  saved.refresh_token = Secret("changed");
  saved.access_token.reset();
  EXPECT_EQ(store.load(), credentials("r1"));

  std::optional<StoredCredentials> loaded = store.load();
  loaded->device_id = "other";
  EXPECT_EQ(store.load(), credentials("r1"));

  store.save(credentials("r2"));
  EXPECT_EQ(store.load(), credentials("r2"));
  store.clear();
  EXPECT_EQ(store.load(), std::nullopt);
  // Clearing an already empty store must be harmless.
  store.clear();
  EXPECT_EQ(store.load(), std::nullopt);
}

TEST(MemoryTokenStore, DefaultBodiesAnswerWhatLoadAnswers) {
  std::shared_ptr<TokenStore> store = std::make_shared<MemoryTokenStore>();
  // Step 0 is the untouched store, step 1 follows a save and step 2 a clear, so only step 1 has a
  // value.
  for (int step = 0; step < 3; ++step) {
    if (step == 1) store->save(credentials("r"));
    if (step == 2) store->clear();
    EXPECT_FALSE(store->last_save_failed());
    const TokenStore::LoadResult tried = store->try_load();
    const TokenStore::LoadResult reloaded = store->reload();
    ASSERT_TRUE(tried);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(*tried, store->load());
    EXPECT_EQ(*reloaded, store->load());
    EXPECT_EQ(tried->has_value(), step == 1);
  }
}

TEST(MemoryTokenStore, ConcurrentCallsSeeWholeRecords) {
  MemoryTokenStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      // Thread 0 saves 64 times 'a', thread 3 64 times 'd'; a token with mixed letters would
      // reveal a torn record.
      const std::string token(64, static_cast<char>('a' + t));
      for (int i = 0; i < 500; ++i) {
        store.save(credentials(token));
        const auto loaded = store.load();
        // Another thread may clear between this thread's save and load, so an empty answer is
        // valid.
        if (loaded) {
          // Whichever thread saved last, the record is one of the saved ones.
          const std::string& text = loaded->refresh_token.expose();
          EXPECT_EQ(text, std::string(64, text.front()));
        }
        if (i % 50 == 0) store.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace corvessa::protocol
