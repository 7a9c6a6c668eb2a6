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

namespace corvessa::protocol {

namespace json = base::json;

// The user who shares a folder.
struct SharedOwner {
  std::string id;
  std::string display_name;

  static constexpr std::string_view kName = "SharedOwner";
  static constexpr auto kFields =
      json::fields(json::required(&SharedOwner::id, "id"),
                   json::required(&SharedOwner::display_name, "display_name"));

  friend bool operator==(const SharedOwner&, const SharedOwner&) = default;
};

// The user's rights on a share. Unlike a team space, a right the server
// leaves out is refused.
struct SharedPermissions {
  bool view = false;
  bool edit = false;
  bool download = false;

  static constexpr std::string_view kName = "SharedPermissions";
  static constexpr auto kFields =
      json::fields(json::with_default(&SharedPermissions::view, "view"),
                   json::with_default(&SharedPermissions::edit, "edit"),
                   json::with_default(&SharedPermissions::download, "download"));

  friend bool operator==(const SharedPermissions&, const SharedPermissions&) = default;
};

// A folder another user shares with the signed-in user.
struct SharedFolder {
  std::string id;
  std::string name;
  SharedOwner owner;
  SharedPermissions permissions;
  // A share is read-only unless the server says otherwise.
  bool read_only = true;
  // As the server writes it.
  std::optional<std::string> shared_at;
  // The share's root folder; `root_sentinel` when the server leaves it out.
  NodeId root_id = root_sentinel();
  // The share's change-feed cursor as the server reports it.
  Cursor cursor;
  // Only a safe https address; anything else the server sends reads as absent.
  std::optional<std::string> web_url;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::uint64_t> file_count;

  static constexpr std::string_view kName = "SharedFolder";
  static constexpr auto kFields = json::fields(
      json::required(&SharedFolder::id, "id"), json::required(&SharedFolder::name, "name"),
      json::required(&SharedFolder::owner, "owner"),
      json::with_default(&SharedFolder::permissions, "permissions"),
      json::with_default(&SharedFolder::read_only, "read_only"),
      json::with_default(&SharedFolder::shared_at, "shared_at"),
      json::with_default(&SharedFolder::root_id, "root_id"),
      json::required(&SharedFolder::cursor, "cursor"),
      json::tolerant(&SharedFolder::web_url, "web_url", lenient::https_url),
      json::tolerant(&SharedFolder::size_bytes, "size_bytes", lenient::count),
      json::tolerant(&SharedFolder::file_count, "file_count", lenient::count));

  friend bool operator==(const SharedFolder&, const SharedFolder&) = default;
};

// The folders shared with the signed-in user. One share that does not read
// fails the whole list: no share of such an answer is used.
struct SharedList {
  // In the server's order; empty when the server leaves the key out.
  std::vector<SharedFolder> shared;

  static constexpr std::string_view kName = "SharedList";
  static constexpr auto kFields = json::fields(json::with_default(&SharedList::shared, "shared"));

  friend bool operator==(const SharedList&, const SharedList&) = default;
};

}  // namespace corvessa::protocol
