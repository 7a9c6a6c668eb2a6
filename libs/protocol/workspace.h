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
#include "protocol/lenient.h"
#include "protocol/workspace_role.h"

namespace corvessa::protocol {

namespace json = base::json;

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

  static constexpr std::string_view kName = "WorkspacePermissions";
  static constexpr auto kFields =
      json::fields(json::with_default(&WorkspacePermissions::view, "view"),
                   json::with_default(&WorkspacePermissions::download, "download"),
                   json::with_default(&WorkspacePermissions::create, "create"),
                   json::with_default(&WorkspacePermissions::update, "update"),
                   json::with_default(&WorkspacePermissions::remove, "delete"),
                   json::with_default(&WorkspacePermissions::move, "move"),
                   json::with_default(&WorkspacePermissions::restore, "restore"));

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
  NodeId root_id = root_sentinel();
  // The space's change-feed cursor as the server reports it.
  Cursor cursor;
  // Only a safe https address; anything else the server sends reads as absent.
  std::optional<std::string> web_url;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::uint64_t> file_count;

  static constexpr std::string_view kName = "WorkspaceInfo";
  static constexpr auto kFields = json::fields(
      json::required(&WorkspaceInfo::id, "id"), json::required(&WorkspaceInfo::name, "name"),
      json::required(&WorkspaceInfo::role, "role"),
      json::optional(&WorkspaceInfo::role_label, "role_label"),
      json::required(&WorkspaceInfo::permissions, "permissions"),
      json::with_default(&WorkspaceInfo::root_id, "root_id"),
      json::required(&WorkspaceInfo::cursor, "cursor"),
      json::tolerant(&WorkspaceInfo::web_url, "web_url", lenient::https_url),
      json::tolerant(&WorkspaceInfo::size_bytes, "size_bytes", lenient::count),
      json::tolerant(&WorkspaceInfo::file_count, "file_count", lenient::count));

  friend bool operator==(const WorkspaceInfo&, const WorkspaceInfo&) = default;
};

// The team spaces of the signed-in user. One space that does not read fails
// the whole list: no space of such an answer is used.
struct WorkspaceList {
  // In the server's order.
  std::vector<WorkspaceInfo> workspaces;

  static constexpr std::string_view kName = "WorkspaceList";
  static constexpr auto kFields =
      json::fields(json::required(&WorkspaceList::workspaces, "workspaces"));

  friend bool operator==(const WorkspaceList&, const WorkspaceList&) = default;
};

// The role as log lines show it: Admin, Editor, Contributor, Unknown.
std::string_view display_name(WorkspaceRole role);

}  // namespace corvessa::protocol
