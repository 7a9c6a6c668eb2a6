#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "platform/fs_error.h"

// The marker files that tell the client's own folders in the synchronised
// folder from anything else, so that it never deletes or moves a folder it
// did not make.
namespace corvessa::service::layout {

// In the spaces folder, the shares folder and the website-backup folder: the
// account's `RootMarker`.
inline constexpr std::string_view kSpacesMarker = ".~sync-workspaces";
inline constexpr std::string_view kSharesMarker = ".~sync-shared";
inline constexpr std::string_view kPleskMarker = ".~sync-plesk-backup";
// In each space's and each share's folder: its id as plain text.
inline constexpr std::string_view kSpaceMarker = ".~sync-workspace";
inline constexpr std::string_view kShareMarker = ".~sync-share";

// The signed-in account, as written into its special folders. Two markers
// are the same account when both fields are byte-equal; a marker read from a
// file is compared as stored.
struct RootMarker {
  std::string server_url;
  std::string email;

  // Both trimmed of Unicode white space and lower-cased; the address also
  // loses every trailing "/" (after the trim, before lower-casing).
  static RootMarker normalised(std::string_view server_url, std::string_view email);

  // Compact JSON, written in place (no temporary file).
  std::expected<void, platform::FsError> write_file(const std::string& folder,
                                                    std::string_view name) const;
  // Absent when the file is missing, unreadable, not UTF-8, not JSON or
  // lacks a key; other keys are ignored.
  static std::optional<RootMarker> read_file(const std::string& folder, std::string_view name);
  // The marker in a file's bytes, read as `read_file` does.
  static std::optional<RootMarker> parse(std::string_view bytes);

  static constexpr std::string_view kName = "RootMarker";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&RootMarker::server_url, "server_url"),
                         base::json::required(&RootMarker::email, "email"));

  friend bool operator==(const RootMarker&, const RootMarker&) = default;
};

// Whether the folder's marker file of that name holds this marker. A missing
// file, or one that is not this account's marker, is false; a file that is
// there but cannot be read is an error, so that a permission problem is never
// taken for a foreign folder.
std::expected<bool, platform::FsError> has_marker(const std::string& folder, std::string_view name,
                                                  const RootMarker& marker);

// The name of the root's sub-folder whose marker file of that name holds the
// marker; the first in byte order when several do. Links to folders, entries
// that cannot be read and names that are not UTF-8 are passed over.
std::optional<std::string> find_marked_dir(const std::string& root, std::string_view name,
                                           const RootMarker& marker);

// The id in a space's ".~sync-workspace", trimmed of white space; absent
// when missing, unreadable, not UTF-8 or blank.
std::optional<std::string> read_space_marker(const std::string& folder);
std::expected<void, platform::FsError> write_space_marker(const std::string& folder,
                                                          std::string_view space_id);

// The id in the bytes of a space's or a share's marker, read as
// `read_space_marker` does.
std::optional<std::string> parse_id_marker(std::string_view bytes);

// The id in a share's ".~sync-share", read as a space's is.
std::optional<std::string> read_share_marker(const std::string& folder);

}  // namespace corvessa::service::layout
