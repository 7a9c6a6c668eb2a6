#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/service_error.h"

// The checks run before a folder is accepted as the synchronised folder, so
// that the client never takes over someone else's data. Each sees the folder
// as `normalised_folder` gives it: a "missing/.." in the path cannot hide
// what it leads to.
namespace corvessa::service::account {

enum class FolderConfirmation { kNotNeeded, kNeeded };

// For a signed-in account changing its folder: whether the user must
// confirm it, or "folder_in_use".
std::expected<FolderConfirmation, ServiceError> check_folder(const std::string& data_dir,
                                                             std::string_view server_url,
                                                             std::string_view email,
                                                             const std::string& folder);

// `check_folder` with the user's answer: "folder_unknown_owner" when a
// confirmation was needed and not given.
std::expected<void, ServiceError> choose_folder(const std::string& data_dir,
                                                std::string_view server_url, std::string_view email,
                                                const std::string& folder, bool confirmed);

// For the folder proposed at the first set-up: "folder_not_empty" or
// "folder_in_use" unless it is empty or already this account's.
std::expected<void, ServiceError> check_login_folder(const std::string& data_dir,
                                                     std::string_view server_url,
                                                     std::string_view email,
                                                     const std::string& folder);

// Refuses ("local_folder") relative paths, the root, the home folder,
// folders overlapping a protected one and the system folders.
std::expected<void, ServiceError> validate_local_root(
    const std::string& folder, const std::optional<std::string>& home,
    const std::vector<std::string>& protected_paths);

}  // namespace corvessa::service::account
