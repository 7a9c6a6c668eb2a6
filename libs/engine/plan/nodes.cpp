#include "engine/plan/nodes.h"

#include <functional>
#include <string_view>
#include <utility>

namespace corvessa::engine::plan {
void ChildLists::build(std::size_t nodes, const std::vector<std::pair<Slot, Slot>>& links) {
  offsets_.assign(nodes + 1, 0);
  for (const auto& [parent, child] : links) ++offsets_[parent + 1];
  for (std::size_t i = 1; i <= nodes; ++i) offsets_[i] += offsets_[i - 1];
  flat_.resize(links.size());
  std::vector<std::uint32_t> next(offsets_.begin(), offsets_.end() - 1);
  for (const auto& [parent, child] : links) flat_[next[parent]++] = child;
}

NodeTable::NodeTable(const model::BaseMap& base, const model::RemoteMap& remote,
                     const protocol::NodeId& root) {
  // Both maps are in id order: one merge numbers them, base nodes first.
  // Each map is walked once; later passes go through the entries, which
  // costs far fewer cache misses than stepping through tree nodes.
  entries_.reserve(base.size() + 1);
  for (const auto& [id, row] : base) entries_.push_back(Entry{&id, &row, nullptr});
  base_count_ = entries_.size();
  Slot base_slot = 0;
  std::vector<Slot> remote_slots;
  remote_slots.reserve(remote.size());
  for (const auto& [id, row] : remote) {
    while (base_slot < base_count_ && *entries_[base_slot].id < id) ++base_slot;
    if (base_slot < base_count_ && *entries_[base_slot].id == id) {
      entries_[base_slot].remote = &row;
      remote_slots.push_back(base_slot++);
    } else {
      remote_slots.push_back(static_cast<Slot>(entries_.size()));
      entries_.push_back(Entry{&id, nullptr, &row});
    }
  }
  // Room for the parents that are nodes of neither map, at half load.
  std::size_t capacity = 16;
  while (capacity < 2 * (entries_.size() + 1)) capacity *= 2;
  table_.assign(capacity, kNoSlot);
  mask_ = capacity - 1;
  for (Slot slot = 0; slot < entries_.size(); ++slot) index(slot);

  // Parents that are nodes of neither map, the root among them, get slots
  // of their own.
  const auto slot_of = [&](const protocol::NodeId& id) {
    if (const auto known = find(id)) return *known;
    const Slot fresh = static_cast<Slot>(entries_.size());
    entries_.push_back(Entry{&id, nullptr, nullptr});
    if (2 * entries_.size() > table_.size()) {
      table_.assign(table_.size() * 2, kNoSlot);
      mask_ = table_.size() - 1;
      for (Slot slot = 0; slot < entries_.size(); ++slot) index(slot);
    } else {
      index(fresh);
    }
    return fresh;
  };
  slot_of(root);
  // Ids are mostly handed out in creation order, so neighbours in id order
  // tend to share a parent: the last one is compared before any lookup.
  const protocol::NodeId* last_parent = nullptr;
  Slot last_slot = kNoSlot;
  const auto parent_slot = [&](const protocol::NodeId& id) {
    if (last_parent == nullptr || *last_parent != id) {
      last_slot = slot_of(id);
      last_parent = &id;
    }
    return last_slot;
  };
  std::vector<std::pair<Slot, Slot>> base_links;
  base_links.reserve(base_count_);
  for (Slot child = 0; child < base_count_; ++child) {
    base_links.emplace_back(parent_slot(entries_[child].base->parent_id), child);
  }
  last_parent = nullptr;
  std::vector<std::pair<Slot, Slot>> remote_links;
  remote_links.reserve(remote_slots.size());
  for (const Slot node : remote_slots) {
    const auto& parent = entries_[node].remote->parent_id;
    if (parent) remote_links.emplace_back(parent_slot(*parent), node);
  }
  for (const auto& [parent, node] : base_links) entries_[node].base_parent = parent;
  for (const auto& [parent, node] : remote_links) entries_[node].remote_parent = parent;
  base_children_.build(entries_.size(), base_links);
  remote_children_.build(entries_.size(), remote_links);
}

void NodeTable::index(Slot slot) {
  std::size_t at = std::hash<std::string_view>()(entries_[slot].id->text()) & mask_;
  while (table_[at] != kNoSlot) at = (at + 1) & mask_;
  table_[at] = slot;
}

std::optional<Slot> NodeTable::find(const protocol::NodeId& id) const {
  const std::string_view text = id.text();
  for (std::size_t at = std::hash<std::string_view>()(text) & mask_; table_[at] != kNoSlot;
       at = (at + 1) & mask_) {
    if (entries_[table_[at]].id->text() == text) return table_[at];
  }
  return std::nullopt;
}

}  // namespace corvessa::engine::plan
