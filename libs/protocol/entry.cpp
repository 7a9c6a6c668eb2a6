#include "protocol/entry.h"

#include <utility>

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

}  // namespace corvessa::protocol
