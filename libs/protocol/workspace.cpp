#include "protocol/workspace.h"

#include <utility>

#include "protocol/lenient.h"

namespace corvessa::protocol {

namespace json = base::json;

std::expected<WorkspacePermissions, json::Error> WorkspacePermissions::from_json(
    const json::Value& v) {
  json::RecordReader r(v, "WorkspacePermissions", kKeys);
  WorkspacePermissions permissions{
      .view = r.or_default("view", true),
      .download = r.or_default("download", true),
      .create = r.or_default("create", false),
      .update = r.or_default("update", false),
      .remove = r.or_default("delete", false),
      .move = r.or_default("move", false),
      .restore = r.or_default("restore", false),
  };
  return r.finish(permissions);
}

std::expected<WorkspaceInfo, json::Error> WorkspaceInfo::from_json(const json::Value& v) {
  json::RecordReader r(v, "WorkspaceInfo", kKeys);
  WorkspaceInfo info{
      .id = r.required<std::string>("id"),
      .name = r.required<std::string>("name"),
      .role = r.required<WorkspaceRole>("role"),
      .role_label = r.optional<std::string>("role_label"),
      .permissions = r.required<WorkspacePermissions>("permissions"),
      .root_id = r.or_default("root_id", root_sentinel()),
      .cursor = r.required<Cursor>("cursor"),
      .web_url = r.tolerant("web_url", lenient::https_url, std::optional<std::string>()),
      .size_bytes = r.tolerant("size_bytes", lenient::count, std::optional<std::uint64_t>()),
      .file_count = r.tolerant("file_count", lenient::count, std::optional<std::uint64_t>()),
  };
  return r.finish(std::move(info));
}

std::expected<WorkspaceList, json::Error> WorkspaceList::from_json(const json::Value& v) {
  json::RecordReader r(v, "WorkspaceList", kKeys);
  WorkspaceList list{.workspaces = r.required<std::vector<WorkspaceInfo>>("workspaces")};
  return r.finish(std::move(list));
}

std::string_view display_name(WorkspaceRole role) {
  switch (role) {
    case WorkspaceRole::kAdmin:
      return "Admin";
    case WorkspaceRole::kEditor:
      return "Editor";
    case WorkspaceRole::kContributor:
      return "Contributor";
    case WorkspaceRole::kUnknown:
      return "Unknown";
  }
  return "Unknown";
}

}  // namespace corvessa::protocol
