#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "service/account/binding.h"
#include "service/service_error.h"

namespace corvessa::service::account {

inline constexpr std::string_view kStatesFolder = "stati";
inline constexpr std::string_view kLockFile = "servizio.lock";
inline constexpr std::string_view kFirstChoiceFile = "prima-scelta.json";

// An account's opened state directory. It holds the exclusive lock on
// "servizio.lock" until it goes, so two services never share one account
// and folder.
class StateDir {
 public:
  StateDir(std::string path, platform::UniqueFd lock, bool marker_owed = false)
      : path_(std::move(path)), lock_(std::move(lock)), marker_owed_(marker_owed) {}

  const std::string& path() const { return path_; }
  // The folder's owner marker could not be written for lack of room.
  bool marker_owed() const { return marker_owed_; }

 private:
  std::string path_;
  platform::UniqueFd lock_;
  bool marker_owed_;
};

// The state directory of the binding inside `data_dir`.
std::string state_path(const std::string& data_dir, const Binding& binding);

// Whether the binding's state directory holds a "binding.json", or another
// state directory holds one of the same account for the same folder (written
// by a start that keyed the folder otherwise).
bool state_exists(const std::string& data_dir, const Binding& binding);

// Creates or reuses the binding's state directory, takes its lock without
// waiting and marks the folder as this account's (a folder without room for
// the marker is owed it, see "owed_marker.h"). Errors: "internal",
// "folder_in_use", "already_running".
std::expected<StateDir, ServiceError> open_state(const std::string& data_dir,
                                                 const Binding& binding);

// Deletes every state directory of the account, whatever its folder.
void forget_account(const std::string& data_dir, std::string_view server_url,
                    std::string_view email);

// Restricts the folder to its owner; a failure is ignored.
void restrict_dir(const std::string& path);

// Writes "prima-scelta.json" so that the next start waits for the user's
// first choice of folders.
void request_first_choice(const std::string& data_dir);

}  // namespace corvessa::service::account
