#include "protocol/server_limits.h"

#include "base/json/read.h"

namespace corvessa::protocol {

using base::json::Error;
using base::json::RecordReader;
using base::json::Value;

std::expected<LegalUrls, Error> LegalUrls::from_json(const Value& v) {
  RecordReader r(v, "LegalUrls", kKeys);
  LegalUrls l{
      .terms = r.required<std::string>("terms"),
      .privacy = r.required<std::string>("privacy"),
      .cookies = r.required<std::string>("cookies"),
      .acceptable_use = r.required<std::string>("acceptable_use"),
      .acceptance = r.optional<std::string>("acceptance"),
  };
  return r.finish(std::move(l));
}

std::expected<ServerLimits, Error> ServerLimits::from_json(const Value& v) {
  RecordReader r(v, "ServerLimits", kKeys);
  ServerLimits l{.max_folder_depth = r.optional<std::uint32_t>("max_folder_depth")};
  return r.finish(std::move(l));
}

std::expected<DeleteInfo, Error> DeleteInfo::from_json(const Value& v) {
  RecordReader r(v, "DeleteInfo", kKeys);
  DeleteInfo d{
      .recursive_default = r.or_default<bool>("recursive_default", false),
      .explicit_recursive_from_version = r.optional<std::string>("explicit_recursive_from_version"),
  };
  return r.finish(std::move(d));
}

std::string default_trash_list() { return "/trash"; }

std::string default_trash_restore() { return "/trash/restore"; }

std::expected<TrashLimits, Error> TrashLimits::from_json(const Value& v) {
  const TrashLimits defaults;
  RecordReader r(v, "TrashLimits", kKeys);
  TrashLimits t{
      .list_endpoint = r.or_default<std::string>("list_endpoint", defaults.list_endpoint),
      .restore_endpoint = r.or_default<std::string>("restore_endpoint", defaults.restore_endpoint),
      .page_max = r.or_default<std::uint32_t>("page_max", defaults.page_max),
      .restore_max_items =
          r.or_default<std::uint32_t>("restore_max_items", defaults.restore_max_items),
      .permanent_delete = r.or_default<bool>("permanent_delete", defaults.permanent_delete),
      .operation_id_header = r.optional<std::string>("operation_id_header"),
      .operation_id_ttl_s = r.optional<std::uint32_t>("operation_id_ttl_s"),
  };
  return r.finish(std::move(t));
}

}  // namespace corvessa::protocol
