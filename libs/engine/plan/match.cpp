#include "engine/plan/match.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ranges>
#include <utility>

namespace corvessa::engine::plan {
namespace {

using model::BaseRow;
using platform::RelPath;
using protocol::NodeId;

// Marks an identity that several local items share.
constexpr std::size_t kShared = kNoMatch;

}  // namespace

bool same_kind(protocol::NodeKind kind, platform::FsKind local) {
  return (kind == protocol::NodeKind::kFolder) == (local == platform::FsKind::kDir);
}

std::optional<RelPath> base_path_memo(const model::BaseMap& base, const NodeId& node,
                                      const NodeId& root, BasePathMemo& memo) {
  // Up the parent chain to the first answer known, marking every node on the
  // way as none first: a loop then ends at its own mark.
  std::vector<const BaseRow*> chain;
  std::optional<RelPath> path;
  for (const NodeId* current = &node;;) {
    if (*current == root) {
      path = RelPath();
      break;
    }
    const auto [slot, fresh] = memo.try_emplace(*current);
    if (!fresh) {
      path = slot->second;
      break;
    }
    const auto row = base.find(*current);
    if (row == base.end()) break;
    chain.push_back(&row->second);
    current = &row->second.parent_id;
  }
  for (const BaseRow* row : std::views::reverse(chain)) {
    if (path) path = path->join(row->local_name);
    memo[row->node_id] = path;
  }
  return path;
}

std::vector<std::size_t> match_positions(const model::BaseMap& base, const scan::LocalScan& scan,
                                         const platform::PlatformRules& rules, const NodeId& root) {
  std::vector<std::size_t> result(scan.items.size(), kNoMatch);

  // (identity, item) sorted by identity; a run of equal identities is shared.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_identity;
  by_identity.reserve(scan.items.size());
  for (std::size_t i = 0; i < scan.items.size(); ++i) {
    by_identity.emplace_back(scan.items[i].meta.file_id, i);
  }
  std::sort(by_identity.begin(), by_identity.end());
  const auto item_of = [&](std::uint64_t identity) -> std::size_t {
    const auto found = std::lower_bound(by_identity.begin(), by_identity.end(),
                                        std::pair(identity, std::size_t{0}));
    if (found == by_identity.end() || found->first != identity) return kNoMatch;
    const auto next = std::next(found);
    if (next != by_identity.end() && next->first == identity) return kShared;
    return found->second;
  };

  // The rows left to match by path, with their positions: the base map is
  // walked once.
  std::vector<std::pair<model::BaseMap::const_iterator, std::size_t>> unmatched;
  std::size_t position = 0;
  for (auto entry = base.begin(); entry != base.end(); ++entry) {
    const BaseRow& row = entry->second;
    const std::size_t at = position++;
    const std::size_t index = row.file_id ? item_of(*row.file_id) : kNoMatch;
    if (index != kNoMatch && result[index] == kNoMatch) {
      const platform::FsMeta& meta = scan.items[index].meta;
      if (same_kind(row.kind, meta.kind) &&
          (meta.kind != platform::FsKind::kFile ||
           (meta.size == row.size && meta.mtime_ns == row.mtime_ns))) {
        result[index] = at;
        continue;
      }
    }
    unmatched.emplace_back(entry, at);
  }

  BasePathMemo memo;
  for (const auto& [row, at] : unmatched) {
    const auto path = base_path_memo(base, row->first, root, memo);
    if (!path) continue;
    const auto found = scan.by_key().find(scan::path_key(rules, *path));
    if (!found) continue;
    const std::size_t index = *found;
    if (result[index] != kNoMatch || !same_kind(row->second.kind, scan.items[index].meta.kind)) {
      continue;
    }
    result[index] = at;
  }
  return result;
}

std::vector<std::optional<NodeId>> match_items(const model::BaseMap& base,
                                               const scan::LocalScan& scan,
                                               const platform::PlatformRules& rules,
                                               const NodeId& root) {
  const auto positions = match_positions(base, scan, rules, root);
  std::vector<const NodeId*> ids;
  ids.reserve(base.size());
  for (const auto& [id, row] : base) ids.push_back(&id);
  std::vector<std::optional<NodeId>> result(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (positions[i] != kNoMatch) result[i] = *ids[positions[i]];
  }
  return result;
}

}  // namespace corvessa::engine::plan
