#include "engine/plan/match.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ranges>
#include <unordered_map>
#include <unordered_set>

namespace corvessa::engine::plan {
namespace {

using model::BaseRow;
using platform::RelPath;
using protocol::NodeId;

// Marks an identity that several local items share.
constexpr std::size_t kShared = std::numeric_limits<std::size_t>::max();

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

std::vector<std::optional<NodeId>> match_items(const model::BaseMap& base,
                                               const scan::LocalScan& scan,
                                               const platform::PlatformRules& rules,
                                               const NodeId& root) {
  std::vector<std::optional<NodeId>> result(scan.items.size());

  std::unordered_map<std::uint64_t, std::size_t> by_identity;
  by_identity.reserve(scan.items.size());
  for (std::size_t i = 0; i < scan.items.size(); ++i) {
    const auto [slot, fresh] = by_identity.try_emplace(scan.items[i].meta.file_id, i);
    if (!fresh) slot->second = kShared;
  }

  std::unordered_set<NodeId> matched;
  for (const auto& [id, row] : base) {
    if (!row.file_id) continue;
    const auto found = by_identity.find(*row.file_id);
    if (found == by_identity.end() || found->second == kShared) continue;
    const std::size_t index = found->second;
    if (result[index]) continue;
    const platform::FsMeta& meta = scan.items[index].meta;
    if (!same_kind(row.kind, meta.kind)) continue;
    if (meta.kind == platform::FsKind::kFile &&
        (meta.size != row.size || meta.mtime_ns != row.mtime_ns)) {
      continue;
    }
    result[index] = id;
    matched.insert(id);
  }

  BasePathMemo memo;
  for (const auto& [id, row] : base) {
    if (matched.contains(id)) continue;
    const auto path = base_path_memo(base, id, root, memo);
    if (!path) continue;
    const auto found = scan.by_key.find(scan::path_key(rules, *path));
    if (found == scan.by_key.end()) continue;
    const std::size_t index = found->second;
    if (result[index] || !same_kind(row.kind, scan.items[index].meta.kind)) continue;
    result[index] = id;
  }
  return result;
}

}  // namespace corvessa::engine::plan
