#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/fs_error.h"
#include "platform/rules.h"
#include "service/layout/marker.h"

// The local copy of the website-backup folder: measuring, unlocking, deleting
// and setting it aside. Deleting and setting aside refuse a folder without the
// account's ".~sync-plesk-backup" marker.
namespace corvessa::service::layout {

// Why the copy's folder was not deleted or moved.
struct PleskFolderError {
  // The folder does not carry this account's marker: it is not the client's
  // to touch, and stays where it is for good. Only then is this set; a marker
  // that cannot be read, and every failure of the deletion or the move, leave
  // it unset so that the caller tries again later.
  bool not_ours = false;
  platform::FsError error;

  friend bool operator==(const PleskFolderError&, const PleskFolderError&) = default;
};

inline constexpr std::string_view kNotOurs = "cartella senza il segno della cartella Backup Plesk";

// Total bytes of the regular files below the folder; links are not followed,
// and what cannot be read adds nothing.
std::uint64_t local_size(const std::string& folder);

// Gives the owner's write bit to every item below the folder that has no
// write bit at all; links are skipped, the folder itself is left as it is,
// and failures are ignored.
void make_writable(const std::string& folder);

// Deletes the copy with everything in it, read-only parts included. A folder
// that is already gone is a success.
std::expected<void, PleskFolderError> remove_plesk_folder(const std::string& folder,
                                                          const RootMarker& marker);

// Moves the copy into the archive folder (created when missing) as "name
// (label)", numbered when taken, and gives the name it got there. The moved
// copy loses its marker and its staging folder and is made writable.
std::expected<std::string, PleskFolderError> archive_plesk_folder(
    const std::string& folder, const std::string& archive, std::string_view label,
    const RootMarker& marker, const platform::PlatformRules& rules);

}  // namespace corvessa::service::layout
