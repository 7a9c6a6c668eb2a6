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

namespace corvessa::protocol {

// The user who shares a folder.
struct SharedOwner {
  std::string id;
  std::string display_name;

  static constexpr std::array<std::string_view, 2> kKeys{"id", "display_name"};
  static std::expected<SharedOwner, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const SharedOwner&, const SharedOwner&) = default;
};

// The user's rights on a share. Unlike a team space, a right the server
// leaves out is refused.
struct SharedPermissions {
  bool view = false;
  bool edit = false;
  bool download = false;

  static constexpr std::array<std::string_view, 3> kKeys{"view", "edit", "download"};
  static std::expected<SharedPermissions, base::json::Error> from_json(const base::json::Value& v);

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
  NodeId root_id;
  // The share's change-feed cursor as the server reports it.
  Cursor cursor;
  // Only a safe https address; anything else the server sends reads as absent.
  std::optional<std::string> web_url;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::uint64_t> file_count;

  static constexpr std::array<std::string_view, 11> kKeys{
      "id",      "name",   "owner",   "permissions", "read_only", "shared_at",
      "root_id", "cursor", "web_url", "size_bytes",  "file_count"};
  static std::expected<SharedFolder, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const SharedFolder&, const SharedFolder&) = default;
};

// The folders shared with the signed-in user. One share that does not read
// fails the whole list: no share of such an answer is used.
struct SharedList {
  // In the server's order; empty when the server leaves the key out.
  std::vector<SharedFolder> shared;

  static constexpr std::array<std::string_view, 1> kKeys{"shared"};
  static std::expected<SharedList, base::json::Error> from_json(const base::json::Value& v);

  friend bool operator==(const SharedList&, const SharedList&) = default;
};

}  // namespace corvessa::protocol
