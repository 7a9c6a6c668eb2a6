/*
 * Converts parsed JSON values into the sign-in, upload and sharing records, and a sign-in method
 * back into JSON. Each reader takes its fields one by one from a RecordReader and passes the
 * filled record to finish, which yields the record or an error.
 */
#include "protocol/auth_methods.h"

#include "base/json/read.h"
#include "base/json/to_value.h"

namespace corvessa::protocol {

using base::json::Error;
using base::json::Object;
using base::json::RecordReader;
using base::json::Value;

std::expected<AuthMethodInfo, Error> AuthMethodInfo::from_json(const Value& v) {
  RecordReader r(v, "AuthMethodInfo", kKeys);
  AuthMethodInfo m{
      .id = r.required<std::string>("id"),
      .kind = r.required<AuthMethodKind>("kind"),
      .label = r.required<std::string>("label"),
      .start_url = r.optional<std::string>("start_url"),
      .requires_external_browser = r.or_default<bool>("requires_external_browser", true),
  };
  // The field reads above return plain values, so a failure can reach the caller only through the
  // result of finish.
  return r.finish(std::move(m));
}

Value AuthMethodInfo::to_json() const {
  using base::json::to_value;
  // Keys are listed in the order in which they are to appear.
  return Object{
      {"id", id},
      {"kind", to_value(kind)},
      {"label", label},
      {"start_url", to_value(start_url)},
      {"requires_external_browser", requires_external_browser},
  };
}

std::expected<UploadLimits, Error> UploadLimits::from_json(const Value& v) {
  RecordReader r(v, "UploadLimits", kKeys);
  UploadLimits u{
      .tus_endpoint = r.required<std::string>("tus_endpoint"),
      .max_chunk_size = r.required<std::uint64_t>("max_chunk_size"),
      .max_file_size = r.optional<std::uint64_t>("max_file_size"),
      .direct_max_size = r.optional<std::uint64_t>("direct_max_size"),
      .direct_endpoint = r.optional<std::string>("direct_endpoint"),
  };
  return r.finish(std::move(u));
}

std::expected<SharedInfo, Error> SharedInfo::from_json(const Value& v) {
  RecordReader r(v, "SharedInfo", kKeys);
  // Neither field is required: a missing endpoint becomes empty text and a missing flag false.
  SharedInfo s{
      .list_endpoint = r.or_default<std::string>("list_endpoint", ""),
      .read_only = r.or_default<bool>("read_only", false),
  };
  return r.finish(std::move(s));
}

}  // namespace corvessa::protocol
