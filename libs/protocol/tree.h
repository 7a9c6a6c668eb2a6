#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/entry.h"
#include "protocol/ids.h"

namespace corvessa::protocol {

namespace json = base::json;

// One page of the full listing of a tree.
struct TreePage {
  std::vector<Entry> entries;
  // Passed back unchanged to get the next page; absent on the last page.
  std::optional<std::string> next_page_token;
  // The position of the change feed that the listing corresponds to.
  Cursor snapshot_cursor;

  static constexpr std::string_view kName = "TreePage";
  static constexpr auto kFields =
      json::fields(json::required(&TreePage::entries, "entries"),
                   json::optional(&TreePage::next_page_token, "next_page_token"),
                   json::required(&TreePage::snapshot_cursor, "snapshot_cursor"));

  friend bool operator==(const TreePage&, const TreePage&) = default;
};

enum class ChangeKind { kUpsert, kDelete };

// One item of the change feed. The entry is read as it comes, whatever the
// kind; what an upsert without one means is for the mirror refresh to decide.
struct Change {
  ChangeKind kind = ChangeKind::kUpsert;
  NodeId node_id;
  std::optional<Entry> entry;

  static constexpr std::string_view kName = "Change";
  static constexpr auto kFields = json::fields(json::required(&Change::kind, "kind"),
                                               json::required(&Change::node_id, "node_id"),
                                               json::optional(&Change::entry, "entry"));

  friend bool operator==(const Change&, const Change&) = default;
};

// One page of the change feed after a cursor.
struct ChangesPage {
  // In the server's order.
  std::vector<Change> changes;
  Cursor cursor;
  bool has_more = false;

  static constexpr std::string_view kName = "ChangesPage";
  static constexpr auto kFields = json::fields(json::required(&ChangesPage::changes, "changes"),
                                               json::required(&ChangesPage::cursor, "cursor"),
                                               json::required(&ChangesPage::has_more, "has_more"));

  friend bool operator==(const ChangesPage&, const ChangesPage&) = default;
};

// The current position of the change feed.
struct LatestCursor {
  Cursor cursor;

  static constexpr std::string_view kName = "LatestCursor";
  static constexpr auto kFields = json::fields(json::required(&LatestCursor::cursor, "cursor"));

  friend bool operator==(const LatestCursor&, const LatestCursor&) = default;
};

}  // namespace corvessa::protocol

template <>
struct corvessa::base::json::EnumTraits<corvessa::protocol::ChangeKind> {
  static constexpr std::array<std::string_view, 2> names{"upsert", "delete"};
};
