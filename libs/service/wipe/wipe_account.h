#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/credentials.h"
#include "protocol/reports.h"
#include "service/wipe/guard.h"
#include "service/wipe/pending.h"

namespace corvessa::service::wipe {

// The local part of a wipe, once the service has stopped and let go of its
// state folder.
struct AccountWipe {
  std::string local_root;
  std::string server_url;
  std::string email;
  std::string data_dir;
  std::string app_id;
  // Absent when the service had no HTTP client or no credentials.
  std::optional<protocol::StoredCredentials> credentials;
  WipeGuard guard;
  // Seconds since 1970.
  std::uint64_t now_s = 0;
  Keyring keyring = system_keyring();
};

// Empties the synchronised folder, saves the confirmation for later sending,
// then empties the data folder (keeping the web view's data and the
// confirmation) and the guard's extra folders. Never fails: what goes wrong
// is counted in the report or logged.
protocol::WipeDoneReport wipe_account(const AccountWipe& wipe);

}  // namespace corvessa::service::wipe
