/*
 * Tells a folder the user deleted from a disk that is not mounted: the root must carry this
 * account's owner marker, and the special folder its own marker.
 */
#include "service/fleet/mounted.h"

#include <filesystem>
#include <system_error>

#include "platform/join_path.h"
#include "service/account/folder_owner.h"

namespace corvessa::service::fleet {

bool root_is_ours(const std::string& root, const layout::RootMarker& marker) {
  std::error_code error;
  // With the error_code a missing or unreadable path gives false, not an exception.
  if (!std::filesystem::is_directory(root, error)) return false;
  return account::FolderOwner::read(root) ==
         account::FolderOwner::normalised(marker.server_url, marker.email);
}

bool special_folder_present(const std::string& root, const layout::RootMarker& marker,
                            const std::optional<std::string>& folder,
                            std::string_view marker_name) {
  if (!folder || !root_is_ours(root, marker)) return false;
  const std::string path = platform::join_path(root, *folder);
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) return false;
  const auto marked = layout::has_marker(path, marker_name, marker);
  // A check that yields no value counts as no marker.
  return marked && *marked;
}

}  // namespace corvessa::service::fleet
