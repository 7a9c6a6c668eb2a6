#include "protocol/trash.h"

#include <utility>

namespace corvessa::protocol {

namespace json = base::json;

std::expected<TrashItem, json::Error> TrashItem::from_json(const json::Value& v) {
  json::RecordReader r(v, "TrashItem", kKeys);
  TrashItem item{
      .id = r.required<NodeId>("id"),
      .kind = r.required<NodeKind>("kind"),
      .name = r.required<std::string>("name"),
      .original_path = r.required<std::string>("original_path"),
      .original_parent_id = r.optional<NodeId>("original_parent_id"),
      .size = r.or_default<std::uint64_t>("size", 0),
      .item_count = r.optional<std::uint64_t>("item_count"),
      .deleted_at = r.required<std::string>("deleted_at"),
      .deleted_from = r.or_default<std::optional<DeletedFrom>>("deleted_from", std::nullopt),
      .sha256 = r.or_default<std::optional<ContentHash>>("sha256", std::nullopt),
  };
  return r.finish(std::move(item));
}

json::Value TrashItem::to_json() const {
  return json::Object{
      {"id", json::to_value(id)},
      {"kind", json::to_value(kind)},
      {"name", json::to_value(name)},
      {"original_path", json::to_value(original_path)},
      {"original_parent_id", json::to_value(original_parent_id)},
      {"size", json::to_value(size)},
      {"item_count", json::to_value(item_count)},
      {"deleted_at", json::to_value(deleted_at)},
      {"deleted_from", json::to_value(deleted_from)},
      {"sha256", json::to_value(sha256)},
  };
}

std::string TrashItem::to_compact_json() const { return json::write_compact(to_json()); }

std::expected<TrashPage, json::Error> TrashPage::from_json(const json::Value& v) {
  json::RecordReader r(v, "TrashPage", kKeys);
  TrashPage page{
      .items = r.required<std::vector<TrashItem>>("items"),
      .next_cursor = r.optional<std::string>("next_cursor"),
      .has_more = r.or_default<bool>("has_more", false),
  };
  return r.finish(std::move(page));
}

json::Value TrashPage::to_json() const {
  return json::Object{
      {"items", json::to_value(items)},
      {"next_cursor", json::to_value(next_cursor)},
      {"has_more", json::to_value(has_more)},
  };
}

std::string TrashPage::to_compact_json() const { return json::write_compact(to_json()); }

std::expected<TrashRestoreResult, json::Error> TrashRestoreResult::from_json(const json::Value& v) {
  json::RecordReader r(v, "TrashRestoreResult", kKeys);
  TrashRestoreResult result{
      .id = r.required<NodeId>("id"),
      .status = r.required<RestoreStatus>("status"),
      .error = r.or_default<std::optional<RestoreError>>("error", std::nullopt),
      .renamed = r.or_default<bool>("renamed", false),
      .relocated = r.or_default<bool>("relocated", false),
      .restored_items = r.or_default<std::uint64_t>("restored_items", 0),
      .entry = r.or_default<std::optional<Entry>>("entry", std::nullopt),
  };
  return r.finish(std::move(result));
}

json::Value TrashRestoreResult::to_json() const {
  return json::Object{
      {"id", json::to_value(id)},
      {"status", json::to_value(status)},
      {"error", json::to_value(error)},
      {"renamed", json::to_value(renamed)},
      {"relocated", json::to_value(relocated)},
      {"restored_items", json::to_value(restored_items)},
      {"entry", json::to_value(entry)},
  };
}

std::string TrashRestoreResult::to_compact_json() const { return json::write_compact(to_json()); }

std::string to_compact_json(const std::vector<TrashRestoreResult>& results) {
  return json::write_compact(json::to_value(results));
}

}  // namespace corvessa::protocol
