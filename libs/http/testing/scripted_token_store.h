#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "protocol/token_store.h"

namespace corvessa::http::testing {

// A token store in memory whose keyring behaviour tests set: failing saves,
// failing loads, and credentials that another program stored meanwhile.
class ScriptedTokenStore final : public protocol::TokenStore {
 public:
  explicit ScriptedTokenStore(std::optional<protocol::StoredCredentials> held = std::nullopt);

  std::optional<protocol::StoredCredentials> load() override;
  void save(const protocol::StoredCredentials& credentials) override;
  void clear() override;
  bool last_save_failed() override;
  LoadResult try_load() override;
  LoadResult reload() override;

  // Saves keep the credentials but report a failed durable write.
  void fail_saves(bool fail);
  // Loads and reloads fail with this text; absent heals the store.
  void fail_loads(std::optional<std::string> text);
  // What the durable store holds now, seen only by `reload`.
  void store_behind(std::optional<protocol::StoredCredentials> credentials);

  std::optional<protocol::StoredCredentials> held() const;
  int saves() const;
  int clears() const;

 private:
  mutable std::mutex mutex_;
  std::optional<protocol::StoredCredentials> held_;
  std::optional<std::optional<protocol::StoredCredentials>> behind_;
  std::optional<std::string> load_failure_;
  bool fail_saves_ = false;
  bool last_failed_ = false;
  int saves_ = 0;
  int clears_ = 0;
};

}  // namespace corvessa::http::testing
