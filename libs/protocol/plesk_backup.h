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

// The hosting account's folder of website backups, mirrored as a read-only
// copy. Unlike the counts of spaces and shares, its counts are strict.
struct PleskBackupFolder {
  std::string id;
  // `plesk_backup_name` when the server leaves it out.
  std::string name;
  bool read_only = true;
  // In bytes.
  std::uint64_t size = 0;
  // The number of files in the folder.
  std::uint64_t files = 0;
  // The folder's root; `root_sentinel` when the server leaves it out.
  NodeId root_id;
  // The folder's change-feed cursor.
  Cursor cursor;

  static constexpr std::array<std::string_view, 7> kKeys{"id",    "name",    "read_only", "size",
                                                         "files", "root_id", "cursor"};
  static std::expected<PleskBackupFolder, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const PleskBackupFolder&, const PleskBackupFolder&) = default;
};

// The answer to the website-backup query.
struct PleskBackupInfo {
  // Absent when the account has no website-backup folder.
  std::optional<PleskBackupFolder> plesk_backup;

  static constexpr std::array<std::string_view, 1> kKeys{"plesk_backup"};
  static std::expected<PleskBackupInfo, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const PleskBackupInfo&, const PleskBackupInfo&) = default;
};

// The folder's name when the server gives none: "Backup Plesk".
std::string plesk_backup_name();

}  // namespace corvessa::protocol
