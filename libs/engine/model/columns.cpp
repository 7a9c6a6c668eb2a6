/*
 * Decodes enumeration columns by exact, case-sensitive comparison and passes string lists through
 * JSON. None of the parsers reports an error, so a caller such as base_load gets a usable value
 * for any text.
 */
#include "engine/model/columns.h"

#include "base/json/json.h"

namespace corvessa::engine::model {

using protocol::AvailabilityStatus;
using protocol::NodeKind;
using protocol::ReadOnlyReason;

NodeKind kind_parse(std::string_view text) {
  return text == "folder" ? NodeKind::kFolder : NodeKind::kFile;
}

AvailabilityStatus status_parse(std::string_view text) {
  if (text == "scanning") return AvailabilityStatus::kScanning;
  if (text == "rejected") return AvailabilityStatus::kRejected;
  return AvailabilityStatus::kAvailable;
}

std::optional<ReadOnlyReason> read_only_parse(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (*text == "legal_hold") return ReadOnlyReason::kLegalHold;
  if (*text == "retention") return ReadOnlyReason::kRetention;
  if (*text == "plesk_backup") return ReadOnlyReason::kPleskBackup;
  // An unknown reason still counts as a reason, so the entry does not turn into one with no
  // read-only reason at all.
  return ReadOnlyReason::kPermission;
}

std::string text_list_write(const std::vector<std::string>& texts) {
  return base::json::write_compact(base::json::to_value(texts));
}

std::vector<std::string> text_list_parse(std::string_view text) {
  // Malformed JSON and JSON of another shape both end here, so a caller cannot tell them from a
  // stored "[]".
  return base::json::read_text<std::vector<std::string>>(text).value_or(std::vector<std::string>());
}

}  // namespace corvessa::engine::model
