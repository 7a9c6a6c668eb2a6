#include "protocol/entry.h"

#include <utility>

#include "protocol/lenient.h"

namespace corvessa::protocol {

namespace json = base::json;

std::string_view debug_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::kFile:
      return "File";
    case NodeKind::kFolder:
      return "Folder";
  }
  return "NodeKind";
}

std::string_view debug_name(AvailabilityStatus status) {
  switch (status) {
    case AvailabilityStatus::kScanning:
      return "Scanning";
    case AvailabilityStatus::kAvailable:
      return "Available";
    case AvailabilityStatus::kRejected:
      return "Rejected";
  }
  return "AvailabilityStatus";
}

std::string_view debug_name(ReadOnlyReason reason) {
  switch (reason) {
    case ReadOnlyReason::kLegalHold:
      return "LegalHold";
    case ReadOnlyReason::kRetention:
      return "Retention";
    case ReadOnlyReason::kPermission:
      return "Permission";
    case ReadOnlyReason::kPleskBackup:
      return "PleskBackup";
  }
  return "ReadOnlyReason";
}

std::expected<Entry, json::Error> Entry::from_json(const json::Value& v) {
  json::RecordReader r(v, "Entry", kKeys);
  Entry e{
      .id = r.required<NodeId>("id"),
      .parent_id = r.optional<NodeId>("parent_id"),
      .name = r.required<std::string>("name"),
      .path = r.required<std::string>("path"),
      .kind = r.required<NodeKind>("kind"),
      .size = r.required<std::uint64_t>("size"),
      .sha256 = r.optional<ContentHash>("sha256"),
      .revision = r.required<Revision>("revision"),
      .status = r.required<AvailabilityStatus>("status"),
      .read_only = r.optional<ReadOnlyReason>("read_only"),
      .downloadable = r.tolerant_required("downloadable", lenient::flag),
      .modified_at = r.required<Timestamp>("modified_at"),
      .shared_with_others = r.tolerant("shared_with_others", lenient::flag, false),
      .web_url = r.tolerant("web_url", lenient::https_url, std::optional<std::string>()),
  };
  return r.finish(std::move(e));
}

json::Value Entry::to_json() const {
  json::Object out{
      {"id", json::to_value(id)},
      {"parent_id", json::to_value(parent_id)},
      {"name", json::to_value(name)},
      {"path", json::to_value(path)},
      {"kind", json::to_value(kind)},
      {"size", json::to_value(size)},
      {"sha256", json::to_value(sha256)},
      {"revision", json::to_value(revision)},
      {"status", json::to_value(status)},
      {"read_only", json::to_value(read_only)},
      {"downloadable", json::to_value(downloadable)},
      {"modified_at", json::to_value(modified_at)},
  };
  if (shared_with_others) out.emplace_back("shared_with_others", true);
  if (web_url) out.emplace_back("web_url", *web_url);
  return out;
}

std::string Entry::to_compact_json() const { return json::write_compact(to_json()); }

}  // namespace corvessa::protocol
