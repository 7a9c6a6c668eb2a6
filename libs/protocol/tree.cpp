/*
 * Reads the records of the tree listing and the change feed from JSON. Each from_json opens a
 * RecordReader on the value, takes the fields by key and hands the filled record to finish, whose
 * result is the record or an error. Nothing is checked in between, so the record must not be used
 * before finish has returned.
 */
#include "protocol/tree.h"

#include <utility>

namespace corvessa::protocol {

namespace json = base::json;

std::expected<TreePage, json::Error> TreePage::from_json(const json::Value& v) {
  json::RecordReader r(v, "TreePage", kKeys);
  // Braced initialisers are evaluated left to right, so the fields are read in the order written
  // here.
  TreePage page{
      .entries = r.required<std::vector<Entry>>("entries"),
      .next_page_token = r.optional<std::string>("next_page_token"),
      .snapshot_cursor = r.required<Cursor>("snapshot_cursor"),
  };
  return r.finish(std::move(page));
}

std::expected<Change, json::Error> Change::from_json(const json::Value& v) {
  json::RecordReader r(v, "Change", kKeys);
  Change change{
      .kind = r.required<ChangeKind>("kind"),
      .node_id = r.required<NodeId>("node_id"),
      .entry = r.optional<Entry>("entry"),
  };
  return r.finish(std::move(change));
}

std::expected<ChangesPage, json::Error> ChangesPage::from_json(const json::Value& v) {
  json::RecordReader r(v, "ChangesPage", kKeys);
  ChangesPage page{
      .changes = r.required<std::vector<Change>>("changes"),
      .cursor = r.required<Cursor>("cursor"),
      .has_more = r.required<bool>("has_more"),
  };
  return r.finish(std::move(page));
}

std::expected<LatestCursor, json::Error> LatestCursor::from_json(const json::Value& v) {
  json::RecordReader r(v, "LatestCursor", kKeys);
  LatestCursor latest{.cursor = r.required<Cursor>("cursor")};
  return r.finish(std::move(latest));
}

}  // namespace corvessa::protocol
