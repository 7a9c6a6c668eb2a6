#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "protocol/credentials.h"

namespace corvessa::protocol {

// Where the signed-in account's credentials are loaded from, saved to and
// cleared. Shared between threads: implementations take concurrent calls.
class TokenStore {
 public:
  // The credentials, or the store's failure text.
  using LoadResult = std::expected<std::optional<StoredCredentials>, std::string>;

  virtual ~TokenStore() = default;

  // The credentials held, or absent; a failing store answers absent too.
  virtual std::optional<StoredCredentials> load() = 0;
  // Never reports failure: `load` answers these credentials afterwards even
  // when the durable write failed, and `last_save_failed` tells.
  virtual void save(const StoredCredentials& credentials) = 0;
  virtual void clear() = 0;
  // True when the last `save` kept the credentials only in memory.
  virtual bool last_save_failed() { return false; }
  // Like `load`, but a failing store reports its text. May answer from a copy
  // held in memory.
  virtual LoadResult try_load() { return load(); }
  // Like `try_load`, but a durable store is asked again.
  virtual LoadResult reload() { return load(); }
};

// Keeps the credentials in memory only, for short-lived clients that must
// never write the keyring.
class MemoryTokenStore final : public TokenStore {
 public:
  std::optional<StoredCredentials> load() override;
  void save(const StoredCredentials& credentials) override;
  void clear() override;

 private:
  std::mutex mutex_;
  std::optional<StoredCredentials> credentials_;
};

}  // namespace corvessa::protocol
