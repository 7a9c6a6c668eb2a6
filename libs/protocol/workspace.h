#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/ids.h"
#include "protocol/workspace_role.h"

namespace corvessa::protocol {

// The user's rights in a team space. A right the server leaves out is
// granted for viewing and downloading and refused for everything else.
struct WorkspacePermissions {
  bool view = true;
  bool download = true;
  bool create = false;
  bool update = false;
  bool remove = false;  // "delete"
  bool move = false;
  bool restore = false;

  static constexpr std::array<std::string_view, 7> kKeys{"view",   "download", "create", "update",
                                                         "delete", "move",     "restore"};
  static std::expected<WorkspacePermissions, base::json::Error> from_json(
      const base::json::Value& v);

  friend bool operator==(const WorkspacePermissions&, const WorkspacePermissions&) = default;
};

// One team space the user belongs to.
struct WorkspaceInfo {
  std::string id;
  std::string name;
  WorkspaceRole role = WorkspaceRole::kUnknown;
  // The server's display text for the role.
  std::optional<std::string> role_label;
  WorkspacePermissions permissions;
  // The space's root folder; `root_sentinel` when the server leaves it out.
  NodeId root_id;
  // The space's change-feed cursor as the server reports it.
  Cursor cursor;
  // Only a safe https address; anything else the server sends reads as absent.
  std::optional<std::string> web_url;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::uint64_t> file_count;

  static constexpr std::array<std::string_view, 10> kKeys{
      "id",      "name",   "role",    "role_label", "permissions",
      "root_id", "cursor", "web_url", "size_bytes", "file_count"};
  static std::expected<WorkspaceInfo, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const WorkspaceInfo&, const WorkspaceInfo&) = default;
};

// The team spaces of the signed-in user. One space that does not read fails
// the whole list: no space of such an answer is used.
struct WorkspaceList {
  // In the server's order.
  std::vector<WorkspaceInfo> workspaces;

  static constexpr std::array<std::string_view, 1> kKeys{"workspaces"};
  static std::expected<WorkspaceList, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const WorkspaceList&, const WorkspaceList&) = default;
};

// The role as log lines show it: Admin, Editor, Contributor, Unknown.
std::string_view display_name(WorkspaceRole role);

}  // namespace corvessa::protocol
