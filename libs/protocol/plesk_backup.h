#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "protocol/ids.h"

namespace corvessa::protocol {

namespace json = base::json;

// The folder's name when the server gives none: "Backup Plesk".
std::string plesk_backup_name();

// The hosting account's folder of website backups, mirrored as a read-only
// copy. Unlike the counts of spaces and shares, its counts are strict.
struct PleskBackupFolder {
  std::string id;
  // `plesk_backup_name` when the server leaves it out.
  std::string name = plesk_backup_name();
  bool read_only = true;
  // In bytes.
  std::uint64_t size = 0;
  // The number of files in the folder.
  std::uint64_t files = 0;
  // The folder's root; `root_sentinel` when the server leaves it out.
  NodeId root_id = root_sentinel();
  // The folder's change-feed cursor.
  Cursor cursor;

  static constexpr std::string_view kName = "PleskBackupFolder";
  static constexpr auto kFields =
      json::fields(json::required(&PleskBackupFolder::id, "id"),
                   json::with_default(&PleskBackupFolder::name, "name"),
                   json::with_default(&PleskBackupFolder::read_only, "read_only"),
                   json::with_default(&PleskBackupFolder::size, "size"),
                   json::with_default(&PleskBackupFolder::files, "files"),
                   json::with_default(&PleskBackupFolder::root_id, "root_id"),
                   json::required(&PleskBackupFolder::cursor, "cursor"));

  friend bool operator==(const PleskBackupFolder&, const PleskBackupFolder&) = default;
};

// The answer to the website-backup query.
struct PleskBackupInfo {
  // Absent when the account has no website-backup folder.
  std::optional<PleskBackupFolder> plesk_backup;

  static constexpr std::string_view kName = "PleskBackupInfo";
  static constexpr auto kFields =
      json::fields(json::with_default(&PleskBackupInfo::plesk_backup, "plesk_backup"));

  friend bool operator==(const PleskBackupInfo&, const PleskBackupInfo&) = default;
};

}  // namespace corvessa::protocol
