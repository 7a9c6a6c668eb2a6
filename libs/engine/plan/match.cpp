#include "engine/plan/match.h"

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <utility>
#include <vector>

#include "engine/plan/prefetch.h"

namespace corvessa::engine::plan {
namespace {

using model::BaseRow;
using platform::RelPath;
using protocol::NodeId;

// The local items by file identity, open-addressed in one block at most
// half full. An entry holds bits of the identity's hash and the first item
// with it; that item's own identity settles a lookup, which touches a slot
// or two however many items there are.
class IdentityIndex {
 public:
  explicit IdentityIndex(const std::vector<scan::LocalItem>& items) : items_(items) {
    std::size_t capacity = 16;
    while (capacity < 2 * items.size()) capacity *= 2;
    slots_.assign(capacity, Entry{0, kEmpty});
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i + kAhead < items.size()) prefetch_bucket(items[i + kAhead].meta.file_id);
      const std::uint64_t identity = items[i].meta.file_id;
      Entry& entry = slots_[slot(identity)];
      if (entry.item == kEmpty) {
        entry = Entry{tag_of(identity), static_cast<std::uint32_t>(i)};
      } else {
        entry.item |= kShared;
      }
    }
  }

  void prefetch_bucket(std::uint64_t identity) const { prefetch(&slots_[start(identity)]); }
  // Once the bucket is in: asks for the identity of the item a lookup will
  // compare.
  void prefetch_item(std::uint64_t identity) const {
    const Entry& entry = slots_[start(identity)];
    if (entry.item != kEmpty && entry.tag == tag_of(identity)) {
      prefetch(&items_[entry.item & ~kShared].meta.file_id);
    }
  }

  // The one item with the identity, kNoMatch for none or several.
  std::size_t find(std::uint64_t identity) const {
    const Entry& entry = slots_[slot(identity)];
    if (entry.item == kEmpty || (entry.item & kShared) != 0) return kNoMatch;
    return entry.item;
  }

 private:
  // Marks an identity that several local items share; item positions stay
  // below it, as no scan comes near 2^31 items.
  static constexpr std::uint32_t kShared = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};

  struct Entry {
    std::uint32_t tag;
    std::uint32_t item;
  };

  static std::uint64_t mixed(std::uint64_t identity) { return identity * 0x9e3779b97f4a7c15ULL; }
  static std::uint32_t tag_of(std::uint64_t identity) {
    return static_cast<std::uint32_t>(mixed(identity));
  }
  std::size_t start(std::uint64_t identity) const {
    return static_cast<std::size_t>(mixed(identity) >> 32) & mask_;
  }
  // Where the identity's entry is, or the free slot where it would go.
  std::size_t slot(std::uint64_t identity) const {
    const std::uint32_t tag = tag_of(identity);
    for (std::size_t at = start(identity);; at = (at + 1) & mask_) {
      const Entry& entry = slots_[at];
      if (entry.item == kEmpty) return at;
      if (entry.tag == tag && items_[entry.item & ~kShared].meta.file_id == identity) return at;
    }
  }

  const std::vector<scan::LocalItem>& items_;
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

std::vector<std::size_t> match_positions(const model::BaseMap& base,
                                         std::span<const BaseRow* const> rows,
                                         const scan::LocalScan& scan,
                                         const platform::PlatformRules& rules, const NodeId& root) {
  std::vector<std::size_t> result(scan.items.size(), kNoMatch);
  const auto& items = scan.items;
  const std::size_t n = rows.size();

  const IdentityIndex by_identity(items);
  // The item of each row's identity first, then the rows checked against
  // their items: each loop reads ahead what it will need, as rows, index
  // and items are all too large for the cache.
  std::vector<std::size_t> found(n, kNoMatch);
  for (std::size_t at = 0; at < n; ++at) {
    if (at + 3 * kAhead < n) prefetch(&rows[at + 3 * kAhead]->file_id);
    if (at + 2 * kAhead < n && rows[at + 2 * kAhead]->file_id) {
      by_identity.prefetch_bucket(*rows[at + 2 * kAhead]->file_id);
    }
    if (at + kAhead < n && rows[at + kAhead]->file_id) {
      by_identity.prefetch_item(*rows[at + kAhead]->file_id);
    }
    if (const auto& identity = rows[at]->file_id) found[at] = by_identity.find(*identity);
  }

  // The rows left to match by path, with their positions.
  std::vector<std::size_t> unmatched;
  for (std::size_t at = 0; at < n; ++at) {
    if (at + kAhead < n) {
      prefetch(&rows[at + kAhead]->file_id);
      if (found[at + kAhead] != kNoMatch) prefetch(&items[found[at + kAhead]].meta);
    }
    const BaseRow& row = *rows[at];
    const std::size_t index = found[at];
    if (index != kNoMatch && result[index] == kNoMatch) {
      const platform::FsMeta& meta = items[index].meta;
      if (same_kind(row.kind, meta.kind) &&
          (meta.kind != platform::FsKind::kFile ||
           (meta.size == row.size && meta.mtime_ns == row.mtime_ns))) {
        result[index] = at;
        continue;
      }
    }
    unmatched.push_back(at);
  }

  BasePathMemo memo;
  for (const std::size_t at : unmatched) {
    const BaseRow& row = *rows[at];
    const auto path = base_path_memo(base, row.node_id, root, memo);
    if (!path) continue;
    const auto match = scan.by_key().find(scan::path_key(rules, *path));
    if (!match) continue;
    const std::size_t index = *match;
    if (result[index] != kNoMatch || !same_kind(row.kind, items[index].meta.kind)) continue;
    result[index] = at;
  }
  return result;
}

std::vector<std::optional<NodeId>> match_items(const model::BaseMap& base,
                                               const scan::LocalScan& scan,
                                               const platform::PlatformRules& rules,
                                               const NodeId& root) {
  std::vector<const NodeId*> ids;
  std::vector<const BaseRow*> rows;
  ids.reserve(base.size());
  rows.reserve(base.size());
  for (const auto& [id, row] : base) {
    ids.push_back(&id);
    rows.push_back(&row);
  }
  const auto positions = match_positions(base, rows, scan, rules, root);
  std::vector<std::optional<NodeId>> result(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (positions[i] != kNoMatch) result[i] = *ids[positions[i]];
  }
  return result;
}

}  // namespace corvessa::engine::plan
