#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "protocol/credentials.h"
#include "protocol/reports.h"
#include "protocol/secret.h"
#include "service/signin/key_backend.h"
#include "service/signin/keychain_token_store.h"
#include "service/signin/system_keychain.h"

// A remote-wipe confirmation still to be sent: its file in the data
// directory, and its access token in a keyring entry of its own.
namespace corvessa::service::wipe {

inline constexpr std::string_view kPendingFile = ".~sync-wipe-pending.json";
// The keyring account of the token; the service name is the application id.
inline constexpr std::string_view kPendingAccount = "remote-wipe";
inline constexpr std::chrono::milliseconds kKeyringWait = signin::kKeyringTimeout;

// SHA-256 of the refresh token, in lower-case hex: it recognises the wiped
// account's credentials without keeping them.
std::string fingerprint(const protocol::Secret& refresh_token);

// What a later start needs to finish a wipe that a crash interrupted.
struct UnderWay {
  std::string local_root;
  // The folder owner's.
  std::string server_url;
  std::string email;

  static constexpr std::string_view kName = "UnderWay";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&UnderWay::local_root, "local_root"),
                         base::json::required(&UnderWay::server_url, "server_url"),
                         base::json::required(&UnderWay::email, "email"));

  friend bool operator==(const UnderWay&, const UnderWay&) = default;
};

struct Pending {
  std::string server_url;
  std::string device_id;
  // Only the file's older form holds it; the current form keeps it in the
  // keyring.
  std::optional<protocol::Secret> access_token;
  std::string refresh_fingerprint;
  protocol::WipeDoneReport report;
  // Seconds since 1970.
  std::uint64_t created = 0;
  // Present while the deletion runs: the confirmation is not to be sent
  // before the wipe is finished, and `report` holds what was removed so far.
  std::optional<UnderWay> under_way;

  // None when the credentials hold no access token.
  static std::optional<Pending> make(const protocol::StoredCredentials& credentials,
                                     protocol::WipeDoneReport report, std::uint64_t now_s);
  // What a client needs to send the confirmation: no e-mail, no refresh
  // token.
  protocol::StoredCredentials credentials() const;

  static constexpr std::string_view kName = "Pending";
  static constexpr auto kFields = base::json::fields(
      base::json::required(&Pending::server_url, "server_url"),
      base::json::required(&Pending::device_id, "device_id"),
      base::json::optional(&Pending::access_token, "access_token"),
      base::json::required(&Pending::refresh_fingerprint, "refresh_fingerprint"),
      base::json::required(&Pending::report, "report"),
      base::json::required(&Pending::created, "created"),
      base::json::optional(&Pending::under_way, "under_way").omit_when(std::nullopt));

  friend bool operator==(const Pending&, const Pending&) = default;
};

using Keyring = std::shared_ptr<signin::KeyBackend>;

inline Keyring system_keyring() { return std::make_shared<signin::SystemKeychain>(); }

// The token into the keyring first, then the file without it, written
// whole or not at all (mode 0600). A file that cannot be written takes the
// keyring entry away again. Errors are the system's or the keyring's text.
std::expected<void, std::string> save_pending(const std::string& data_dir,
                                              const std::string& app_id, const Pending& pending,
                                              const Keyring& keyring = system_keyring());

// The file alone, for a confirmation whose token the keyring holds already.
std::expected<void, std::string> rewrite_pending(const std::string& data_dir,
                                                 const Pending& pending);

// None when missing or unreadable.
std::optional<Pending> load_pending(const std::string& data_dir);

// Moves the token of a file in the older form into the keyring and rewrites
// the file without it. The file as read; the token stays in it when the
// keyring fails.
std::optional<Pending> load_migrating(const std::string& data_dir, const std::string& app_id,
                                      const Keyring& keyring = system_keyring());

// The token saved with the file; absent when there is none, an error when
// the keyring failed or did not answer in time.
std::expected<std::optional<protocol::Secret>, std::string> pending_token(
    const std::string& app_id, const Keyring& keyring = system_keyring());

// File and keyring entry; failures are ignored.
void remove_pending(const std::string& data_dir, const std::string& app_id,
                    const Keyring& keyring = system_keyring());

bool wipe_pending(const std::string& data_dir);

// Whether a pending confirmation belongs to these credentials: same server
// URL, byte for byte, and the same refresh token.
bool wipe_pending_for(const std::string& data_dir, const protocol::StoredCredentials& credentials);

}  // namespace corvessa::service::wipe
