#include "protocol/upload.h"

#include <utility>

namespace corvessa::protocol {

namespace json = base::json;

namespace {

constexpr std::array<std::string_view, 2> kModes{"new_file", "overwrite"};
constexpr std::array<std::string_view, 2> kNewFileKeys{"parent_id", "name"};
constexpr std::array<std::string_view, 2> kOverwriteKeys{"node_id", "if_match"};

enum class Mode { kNewFile, kOverwrite };

std::expected<Mode, json::Error> read_mode(const json::Value& v) {
  const std::string* name = v.as_string();
  if (name == nullptr) return std::unexpected(json::invalid_type(v, "variant identifier"));
  if (*name == kModes[0]) return Mode::kNewFile;
  if (*name == kModes[1]) return Mode::kOverwrite;
  return std::unexpected(json::unknown_variant(*name, kModes));
}

// The variant's fields, by key from the object that also holds the tag (the
// reader skips "mode" as a key it does not know) or by position from the
// elements after the tag.
std::expected<CommitTarget, json::Error> read_fields(Mode mode, const json::Value& fields) {
  if (mode == Mode::kNewFile) {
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
  if (const json::Object* object = v.as_object()) {
    std::optional<Mode> mode;
    for (const auto& [key, member] : *object) {
      if (key != "mode") continue;
      if (mode) return std::unexpected(json::duplicate_field("mode"));
      auto read = read_mode(member);
      if (!read) return std::unexpected(std::move(read.error()));
      mode = *read;
    }
    if (!mode) return std::unexpected(json::missing_field("mode"));
    return read_fields(*mode, v);
  }
  if (const json::Array* array = v.as_array()) {
    if (array->empty()) return std::unexpected(json::missing_field("mode"));
    auto mode = read_mode(array->front());
    if (!mode) return std::unexpected(std::move(mode.error()));
    return read_fields(*mode, json::Value(json::Array(array->begin() + 1, array->end())));
  }
  return std::unexpected(json::invalid_type(v, "internally tagged enum CommitTarget"));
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
           ", name: " + quoted_debug_text(t->name) + " }";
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
