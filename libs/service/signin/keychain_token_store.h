#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "protocol/token_store.h"
#include "service/signin/key_backend.h"

namespace corvessa::service::signin {

// Answer of a keyring call that did not end in time, or of a repeat of one
// still running.
inline constexpr std::string_view kKeyringWaiting =
    "in attesa del portachiavi (finestra di sblocco del sistema)";
inline constexpr std::chrono::milliseconds kKeyringTimeout{8000};

// The signed-in account's credentials in one keyring entry. A keyring call
// may block on the system's unlock window for as long as the user takes, so
// each runs on a detached thread and a caller waits at most `timeout`; the
// thread still records its answer when it ends. What is known of each entry
// is shared by every store of the process.
class KeychainTokenStore final : public protocol::TokenStore {
 public:
  // The entry (service, "<server_url> <email>") in the desktop keyring.
  static std::shared_ptr<KeychainTokenStore> create(std::string service,
                                                    std::string_view server_url,
                                                    std::string_view email);
  static std::shared_ptr<KeychainTokenStore> with_backend(
      std::string service, std::string_view server_url, std::string_view email,
      std::shared_ptr<KeyBackend> backend, std::chrono::milliseconds timeout = kKeyringTimeout);

  KeychainTokenStore(std::string service, std::string account, std::shared_ptr<KeyBackend> backend,
                     std::chrono::milliseconds timeout);

  // Once this store was cleared, loads nothing and writes nothing: a
  // sign-out is final for the session that holds it, which must neither pick
  // up the next sign-in of the account nor sign it back in late.
  std::optional<protocol::StoredCredentials> load() override;
  void save(const protocol::StoredCredentials& credentials) override;
  void clear() override;
  bool last_save_failed() override;
  LoadResult try_load() override;
  LoadResult reload() override;

 private:
  bool cleared();

  std::string service_;
  std::string account_;
  std::string entry_key_;
  std::shared_ptr<KeyBackend> backend_;
  std::chrono::milliseconds timeout_;
  // Taken before any of the process-wide tables' locks.
  std::mutex clear_mutex_;
  bool cleared_ = false;
};

}  // namespace corvessa::service::signin
