#include "engine/plan/match.h"

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <utility>
#include <vector>

namespace corvessa::engine::plan {
namespace {

using model::BaseRow;
using platform::RelPath;
using protocol::NodeId;

// Marks an identity that several local items share.
constexpr std::size_t kShared = kNoMatch;
constexpr std::size_t kEmpty = kShared - 1;

// The local items by file identity, open-addressed in one block: a lookup
// touches a slot or two however many items there are.
class IdentityIndex {
 public:
  explicit IdentityIndex(const std::vector<scan::LocalItem>& items) {
    std::size_t capacity = 16;
    while (capacity < 2 * items.size()) capacity *= 2;
    slots_.assign(capacity, Entry{0, kEmpty});
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      Entry& entry = slot(items[i].meta.file_id);
      entry.item = entry.item == kEmpty ? i : kShared;
      entry.identity = items[i].meta.file_id;
    }
  }

  // The one item with the identity, kNoMatch for none or several.
  std::size_t find(std::uint64_t identity) const {
    for (std::size_t at = start(identity);; at = (at + 1) & mask_) {
      const Entry& entry = slots_[at];
      if (entry.item == kEmpty) return kNoMatch;
      if (entry.identity == identity) return entry.item;
    }
  }

 private:
  struct Entry {
    std::uint64_t identity;
    std::size_t item;
  };

  std::size_t start(std::uint64_t identity) const {
    return static_cast<std::size_t>((identity * 0x9e3779b97f4a7c15ULL) >> 32) & mask_;
  }
  Entry& slot(std::uint64_t identity) {
    std::size_t at = start(identity);
    while (slots_[at].item != kEmpty && slots_[at].identity != identity) at = (at + 1) & mask_;
    return slots_[at];
  }

  std::vector<Entry> slots_;
  std::size_t mask_ = 0;
};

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

  const IdentityIndex by_identity(scan.items);

  // The rows left to match by path, with their positions: the base map is
  // walked once.
  std::vector<std::pair<model::BaseMap::const_iterator, std::size_t>> unmatched;
  std::size_t position = 0;
  for (auto entry = base.begin(); entry != base.end(); ++entry) {
    const BaseRow& row = entry->second;
    const std::size_t at = position++;
    const std::size_t index = row.file_id ? by_identity.find(*row.file_id) : kNoMatch;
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
