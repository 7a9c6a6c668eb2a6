#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "platform/fs_error.h"

namespace corvessa::service::account {

inline constexpr std::string_view kOwnerMarker = ".~sync-owner";

// The account that synchronises a folder, as its ".~sync-owner" says.
struct FolderOwner {
  std::string server_url;
  std::string email;

  // Normalised as a `Binding` is.
  static FolderOwner normalised(std::string_view server_url, std::string_view email);

  // Absent when missing, not a file, not UTF-8 or not an owner.
  static std::optional<FolderOwner> read(const std::string& folder);
  // The owner in a marker's bytes, read as `read` does.
  static std::optional<FolderOwner> parse(std::string_view bytes);
  // Pretty-printed, written in place over an earlier marker.
  std::expected<void, platform::FsError> write(const std::string& folder) const;
  // The marker's bytes, as `write` writes them.
  std::string text() const;

  static constexpr std::string_view kName = "FolderOwner";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&FolderOwner::server_url, "server_url"),
                         base::json::required(&FolderOwner::email, "email"));

  friend bool operator==(const FolderOwner&, const FolderOwner&) = default;
};

// True when the folder holds nothing but the client's own entries and the
// desktop's hidden files, or cannot be listed.
bool has_no_user_files(const std::string& folder);

}  // namespace corvessa::service::account
