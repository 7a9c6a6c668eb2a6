#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/content_hash.h"
#include "protocol/entry.h"
#include "protocol/ids.h"

namespace corvessa::protocol {

namespace json = base::json;

// Where a deletion was made; sources this client does not know read as
// `kUnknown`.
enum class DeletedFrom { kThisDevice, kOtherDevice, kWeb, kSystem, kUnknown };

// Whether one item was restored. No catch-all: a status this client does not
// know fails the whole restore reply rather than being guessed at.
enum class RestoreStatus { kRestored, kError };

// Why an item was not restored; reasons this client does not know read as
// `kUnknown`.
enum class RestoreError {
  kNotFound,
  kNotInTrash,
  kConflict,
  kNameConflict,
  kFolderTooDeep,
  kWorkspaceRoleForbidden,
  kUnknown,
};

// One item in the trash.
struct TrashItem {
  // The deleted node.
  NodeId id;
  NodeKind kind = NodeKind::kFile;
  std::string name;
  // The path the item had before it was deleted.
  std::string original_path;
  // The folder it was deleted from.
  std::optional<NodeId> original_parent_id;
  std::uint64_t size = 0;
  // The number of items it holds.
  std::optional<std::uint64_t> item_count;
  // As the server writes it.
  std::string deleted_at;
  std::optional<DeletedFrom> deleted_from;
  std::optional<ContentHash> sha256;

  // Written with every key in declaration order, absent optionals as null.
  static constexpr std::string_view kName = "TrashItem";
  static constexpr auto kFields =
      json::fields(json::required(&TrashItem::id, "id"), json::required(&TrashItem::kind, "kind"),
                   json::required(&TrashItem::name, "name"),
                   json::required(&TrashItem::original_path, "original_path"),
                   json::optional(&TrashItem::original_parent_id, "original_parent_id"),
                   json::with_default(&TrashItem::size, "size"),
                   json::optional(&TrashItem::item_count, "item_count"),
                   json::required(&TrashItem::deleted_at, "deleted_at"),
                   json::with_default(&TrashItem::deleted_from, "deleted_from"),
                   json::with_default(&TrashItem::sha256, "sha256"));

  std::string to_compact_json() const { return json::write_compact(json::to_value(*this)); }

  friend bool operator==(const TrashItem&, const TrashItem&) = default;
};

// One page of the trash listing.
struct TrashPage {
  // In the server's order.
  std::vector<TrashItem> items;
  // The position of the next page. It is not tied to `has_more`: both are
  // kept as the server sent them.
  std::optional<std::string> next_cursor;
  bool has_more = false;

  // Written with every key in declaration order, an absent cursor as null.
  static constexpr std::string_view kName = "TrashPage";
  static constexpr auto kFields =
      json::fields(json::required(&TrashPage::items, "items"),
                   json::optional(&TrashPage::next_cursor, "next_cursor"),
                   json::with_default(&TrashPage::has_more, "has_more"));

  std::string to_compact_json() const { return json::write_compact(json::to_value(*this)); }

  friend bool operator==(const TrashPage&, const TrashPage&) = default;
};

// The outcome of a restore for one item. The error is read as it comes,
// whatever the status.
struct TrashRestoreResult {
  NodeId id;
  RestoreStatus status = RestoreStatus::kRestored;
  std::optional<RestoreError> error;
  // The item came back under another name.
  bool renamed = false;
  // The item came back in another folder.
  bool relocated = false;
  // The number of items brought back.
  std::uint64_t restored_items = 0;
  // The restored node.
  std::optional<Entry> entry;

  // Written with every key in declaration order, absent optionals as null;
  // the entry in the form the web UI receives.
  static constexpr std::string_view kName = "TrashRestoreResult";
  static constexpr auto kFields =
      json::fields(json::required(&TrashRestoreResult::id, "id"),
                   json::required(&TrashRestoreResult::status, "status"),
                   json::with_default(&TrashRestoreResult::error, "error"),
                   json::with_default(&TrashRestoreResult::renamed, "renamed"),
                   json::with_default(&TrashRestoreResult::relocated, "relocated"),
                   json::with_default(&TrashRestoreResult::restored_items, "restored_items"),
                   json::with_default(&TrashRestoreResult::entry, "entry"));

  std::string to_compact_json() const { return json::write_compact(json::to_value(*this)); }

  friend bool operator==(const TrashRestoreResult&, const TrashRestoreResult&) = default;
};

// The results as one compact JSON array, in the list's order.
std::string to_compact_json(const std::vector<TrashRestoreResult>& results);

}  // namespace corvessa::protocol

template <>
struct corvessa::base::json::EnumTraits<corvessa::protocol::DeletedFrom> {
  static constexpr std::array<std::string_view, 5> names{"this_device", "other_device", "web",
                                                         "system", "unknown"};
  static constexpr corvessa::protocol::DeletedFrom catch_all =
      corvessa::protocol::DeletedFrom::kUnknown;
};

template <>
struct corvessa::base::json::EnumTraits<corvessa::protocol::RestoreStatus> {
  static constexpr std::array<std::string_view, 2> names{"restored", "error"};
};

template <>
struct corvessa::base::json::EnumTraits<corvessa::protocol::RestoreError> {
  static constexpr std::array<std::string_view, 7> names{
      "not_found",     "not_in_trash",    "conflict",
      "name_conflict", "folder_too_deep", "workspace_role_forbidden",
      "unknown"};
  static constexpr corvessa::protocol::RestoreError catch_all =
      corvessa::protocol::RestoreError::kUnknown;
};
