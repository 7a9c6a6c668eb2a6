#include "protocol/account.h"

#include "base/json/read.h"

namespace corvessa::protocol {

using base::json::Error;
using base::json::Object;
using base::json::RecordReader;
using base::json::Value;

std::expected<Quota, Error> Quota::from_json(const Value& v) {
  RecordReader r(v, "Quota", kKeys);
  Quota q{
      .used = r.required<std::uint64_t>("used"),
      .total = r.optional<std::uint64_t>("total"),
      .scope = r.optional<QuotaScope>("scope"),
      .files = r.optional<std::uint64_t>("files"),
      .versions = r.optional<std::uint64_t>("versions"),
      .trash = r.optional<std::uint64_t>("trash"),
      .unlimited = r.or_default<bool>("unlimited", false),
      .configured = r.optional<bool>("configured"),
  };
  return r.finish(std::move(q));
}

Value Quota::to_json() const {
  using base::json::to_value;
  Object out;
  out.emplace_back("used", used);
  out.emplace_back("total", to_value(total));
  if (scope) out.emplace_back("scope", to_value(*scope));
  if (files) out.emplace_back("files", *files);
  if (versions) out.emplace_back("versions", *versions);
  if (trash) out.emplace_back("trash", *trash);
  if (unlimited) out.emplace_back("unlimited", true);
  if (configured) out.emplace_back("configured", *configured);
  return out;
}

std::expected<DeviceSummary, Error> DeviceSummary::from_json(const Value& v) {
  RecordReader r(v, "DeviceSummary", kKeys);
  DeviceSummary d{
      .id = r.required<std::string>("id"),
      .name = r.required<std::string>("name"),
  };
  return r.finish(std::move(d));
}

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
  return "?";
}

Value WebLink::to_json() const {
  return Object{{"kind", base::json::to_value(kind)}, {"url", url}};
}

}  // namespace corvessa::protocol

namespace corvessa::base::json {

Value Writer<protocol::ModuleCounts>::write(const protocol::ModuleCounts& counts) {
  Object out;
  out.reserve(counts.size());
  for (const auto& [kind, count] : counts) out.emplace_back(std::string(enum_name(kind)), count);
  return out;
}

}  // namespace corvessa::base::json
