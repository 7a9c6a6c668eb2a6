/*
 * Converts web link kinds between their enumerators and text, and writes a map of counts per kind
 * as a JSON object. The wire strings come from the kind's `EnumTraits` table, while the log names
 * are spelled out here.
 */
#include "protocol/account.h"

#include "base/json/read.h"

namespace corvessa::protocol {

using base::json::Error;
using base::json::Object;
using base::json::Value;

std::optional<WebLinkKind> web_link_kind_from_key(std::string_view key) {
  return base::json::enum_from_name<WebLinkKind>(key);
}

std::string_view debug_name(WebLinkKind kind) {
  switch (kind) {
    case WebLinkKind::kSharedByMe:
      return "SharedByMe";
    case WebLinkKind::kActivity:
      return "Activity";
    case WebLinkKind::kDevices:
      return "Devices";
    case WebLinkKind::kTrash:
      return "Trash";
    case WebLinkKind::kApprovals:
      return "Approvals";
    case WebLinkKind::kDeadlines:
      return "Deadlines";
    case WebLinkKind::kDocumentRequests:
      return "DocumentRequests";
    case WebLinkKind::kEmailPec:
      return "EmailPec";
    case WebLinkKind::kRestorePoint:
      return "RestorePoint";
  }
  // Reached only when `kind` holds a value outside the listed enumerators, for instance after a
  // cast from a bad number.
  return "?";
}

}  // namespace corvessa::protocol

namespace corvessa::base::json {

Value Writer<protocol::ModuleCounts>::write(const protocol::ModuleCounts& counts) {
  Object out;
  out.reserve(counts.size());
  // Zero counts are written too, and the map's order gives the member order.
  for (const auto& [kind, count] : counts) out.emplace_back(std::string(enum_name(kind)), count);
  return out;
}

}  // namespace corvessa::base::json
