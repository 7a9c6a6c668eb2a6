#include "protocol/plesk_backup.h"

#include <utility>

namespace corvessa::protocol {

namespace json = base::json;

std::string plesk_backup_name() { return "Backup Plesk"; }

std::expected<PleskBackupFolder, json::Error> PleskBackupFolder::from_json(const json::Value& v) {
  json::RecordReader r(v, "PleskBackupFolder", kKeys);
  PleskBackupFolder folder{
      .id = r.required<std::string>("id"),
      .name = r.or_default("name", plesk_backup_name()),
      .read_only = r.or_default("read_only", true),
      .size = r.or_default<std::uint64_t>("size", 0),
      .files = r.or_default<std::uint64_t>("files", 0),
      .root_id = r.or_default("root_id", root_sentinel()),
      .cursor = r.required<Cursor>("cursor"),
  };
  return r.finish(std::move(folder));
}

std::expected<PleskBackupInfo, json::Error> PleskBackupInfo::from_json(const json::Value& v) {
  json::RecordReader r(v, "PleskBackupInfo", kKeys);
  PleskBackupInfo info{
      .plesk_backup = r.or_default<std::optional<PleskBackupFolder>>("plesk_backup", std::nullopt),
  };
  return r.finish(std::move(info));
}

}  // namespace corvessa::protocol
