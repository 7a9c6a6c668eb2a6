#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/credentials.h"
#include "protocol/reports.h"
#include "service/wipe/guard.h"
#include "service/wipe/pending.h"

namespace corvessa::service::wipe {

// Where a test can end a wipe as a crash would: the folder is emptied and
// nothing else is done yet; the data folder is about to be emptied.
inline constexpr std::string_view kCrashFolderEmptied = "wipe_folder_emptied";
inline constexpr std::string_view kCrashDataClearing = "wipe_data_clearing";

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

// Records the confirmation as under way, empties the synchronised folder,
// the data folder (keeping the web view's data and the confirmation) and
// the guard's extra folders, and only then makes the confirmation ready to
// send. Never fails: what goes wrong is counted in the report or logged.
protocol::WipeDoneReport wipe_account(const AccountWipe& wipe);

// Finishes the wipe that `pending` records as under way, after a crash: the
// walk again (what is gone stays gone), the data folders, then the
// confirmation ready to send with the files removed over all runs.
void finish_wipe(const std::string& data_dir, Pending& pending, const WipeGuard& guard);

}  // namespace corvessa::service::wipe
