#include "protocol/upload.h"

#include <utility>

namespace corvessa::protocol {

namespace json = base::json;

namespace {

constexpr std::array<std::string_view, 2> kModes{"new_file", "overwrite"};
constexpr std::array<std::string_view, 2> kNewFileKeys{"parent_id", "name"};
constexpr std::array<std::string_view, 2> kOverwriteKeys{"node_id", "if_match"};

// Indexed like kModes.
constexpr std::size_t kNewFile = 0;

std::expected<CommitTarget, json::Error> read_fields(std::size_t mode, const json::Value& fields) {
  if (mode == kNewFile) {
    json::RecordReader r(fields, "variant CommitTarget::NewFile", kNewFileKeys);
    CommitTarget::NewFile target{
        .parent_id = r.required<NodeId>("parent_id"),
        .name = r.required<std::string>("name"),
    };
    return r.finish(CommitTarget{std::move(target)});
  }
  json::RecordReader r(fields, "variant CommitTarget::Overwrite", kOverwriteKeys);
  CommitTarget::Overwrite target{
      .node_id = r.required<NodeId>("node_id"),
      .if_match = r.required<Revision>("if_match"),
  };
  return r.finish(CommitTarget{std::move(target)});
}

}  // namespace

std::expected<CommitTarget, json::Error> CommitTarget::from_json(const json::Value& v) {
  return json::read_tagged(v, "mode", kModes, "internally tagged enum CommitTarget", read_fields);
}

json::Value CommitTarget::to_json() const {
  if (const auto* target = std::get_if<NewFile>(&mode)) {
    return json::Object{
        {"mode", json::Value(kModes[0])},
        {"parent_id", json::to_value(target->parent_id)},
        {"name", json::to_value(target->name)},
    };
  }
  const auto& target = std::get<Overwrite>(mode);
  return json::Object{
      {"mode", json::Value(kModes[1])},
      {"node_id", json::to_value(target.node_id)},
      {"if_match", json::to_value(target.if_match)},
  };
}

std::string CommitTarget::to_compact_json() const { return json::write_compact(to_json()); }

json::Value CommitTarget::to_request_json() const { return json::sorted_keys(to_json()); }

std::string debug_text(const CommitTarget& target) {
  if (const auto* t = std::get_if<CommitTarget::NewFile>(&target.mode)) {
    return "NewFile { parent_id: " + debug_text(t->parent_id) +
           ", name: " + base::quoted(t->name) + " }";
  }
  const auto& t = std::get<CommitTarget::Overwrite>(target.mode);
  return "Overwrite { node_id: " + debug_text(t.node_id) + ", if_match: " + debug_text(t.if_match) +
         " }";
}

json::Value UploadCreateRequest::to_request_json() const {
  json::Object out{
      {"size", json::to_value(size)},
      {"sha256", json::to_value(sha256)},
  };
  if (client_modified_at) {
    out.emplace_back("client_modified_at", json::to_value(*client_modified_at));
  }
  return json::sorted_keys(std::move(out));
}

std::expected<UploadSession, json::Error> UploadSession::from_json(const json::Value& v) {
  json::RecordReader r(v, "UploadSession", kKeys);
  UploadSession session{
      .upload_id = r.required<UploadId>("upload_id"),
      .offset = r.required<std::uint64_t>("offset"),
      .expires_at = r.required<std::string>("expires_at"),
  };
  return r.finish(std::move(session));
}

json::Value CommitRequest::to_request_json() const {
  return json::sorted_keys(json::Object{
      {"upload_id", json::to_value(upload_id)},
      {"target", target.to_json()},
  });
}

json::Value DirectUploadRequest::to_request_json() const {
  return json::sorted_keys(json::Object{
      {"target", target.to_json()},
      {"name", json::to_value(name)},
      {"size", json::to_value(size)},
      {"sha256", json::to_value(sha256)},
  });
}

}  // namespace corvessa::protocol
