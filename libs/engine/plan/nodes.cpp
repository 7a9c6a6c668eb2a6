#include "engine/plan/nodes.h"

#include <algorithm>
#include <utility>

namespace corvessa::engine::plan {
namespace {

bool by_id(const std::pair<std::string_view, Slot>& a, const std::pair<std::string_view, Slot>& b) {
  return a.first < b.first;
}

}  // namespace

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
  // Both maps are in id order: one merge numbers them and sorts the index.
  entries_.reserve(base.size() + 1);
  for (const auto& [id, row] : base) entries_.push_back(Entry{&id, &row, nullptr});
  base_count_ = entries_.size();
  index_.reserve(base.size() + 1);
  auto b = base.begin();
  Slot base_slot = 0;
  std::vector<Slot> remote_slots;
  remote_slots.reserve(remote.size());
  for (const auto& [id, row] : remote) {
    for (; b != base.end() && b->first < id; ++b) index_.emplace_back(b->first.text(), base_slot++);
    if (b != base.end() && b->first == id) {
      entries_[base_slot].remote = &row;
      remote_slots.push_back(base_slot);
      index_.emplace_back(id.text(), base_slot++);
      ++b;
    } else {
      remote_slots.push_back(static_cast<Slot>(entries_.size()));
      index_.emplace_back(id.text(), remote_slots.back());
      entries_.push_back(Entry{&id, nullptr, &row});
    }
  }
  for (; b != base.end(); ++b) index_.emplace_back(b->first.text(), base_slot++);

  // Parents that are nodes of neither map, the root among them, get slots
  // of their own, merged into the index in one go.
  std::vector<const protocol::NodeId*> missing;
  const protocol::NodeId* last = nullptr;
  const auto note = [&](const protocol::NodeId& id) {
    // Siblings often follow one another.
    if (last != nullptr && *last == id) return;
    last = &id;
    if (!find(id)) missing.push_back(&id);
  };
  note(root);
  for (const auto& [id, row] : base) note(row.parent_id);
  for (const auto& [id, row] : remote) {
    if (row.parent_id) note(*row.parent_id);
  }
  std::sort(missing.begin(), missing.end(), [](const auto* a, const auto* b) { return *a < *b; });
  missing.erase(std::unique(missing.begin(), missing.end(),
                            [](const auto* a, const auto* b) { return *a == *b; }),
                missing.end());
  const std::size_t known = index_.size();
  for (const protocol::NodeId* id : missing) {
    index_.emplace_back(id->text(), static_cast<Slot>(entries_.size()));
    entries_.push_back(Entry{id, nullptr, nullptr});
  }
  std::inplace_merge(index_.begin(), index_.begin() + static_cast<std::ptrdiff_t>(known),
                     index_.end(), by_id);

  const protocol::NodeId* last_parent = nullptr;
  Slot last_slot = kNoSlot;
  const auto parent_slot = [&](const protocol::NodeId& parent) {
    if (last_parent == nullptr || *last_parent != parent) {
      last_parent = &parent;
      last_slot = *find(parent);
    }
    return last_slot;
  };
  std::vector<std::pair<Slot, Slot>> base_links;
  base_links.reserve(base.size());
  Slot child = 0;
  for (const auto& [id, row] : base) base_links.emplace_back(parent_slot(row.parent_id), child++);
  std::vector<std::pair<Slot, Slot>> remote_links;
  remote_links.reserve(remote.size());
  auto remote_slot = remote_slots.begin();
  for (const auto& [id, row] : remote) {
    const Slot node = *remote_slot++;
    if (row.parent_id) remote_links.emplace_back(parent_slot(*row.parent_id), node);
  }
  for (const auto& [parent, node] : base_links) entries_[node].base_parent = parent;
  for (const auto& [parent, node] : remote_links) entries_[node].remote_parent = parent;
  base_children_.build(entries_.size(), base_links);
  remote_children_.build(entries_.size(), remote_links);
}

std::optional<Slot> NodeTable::find(const protocol::NodeId& id) const {
  const std::string_view text = id.text();
  const auto found =
      std::lower_bound(index_.begin(), index_.end(), std::pair(text, Slot{0}), by_id);
  if (found == index_.end() || found->first != text) return std::nullopt;
  return found->second;
}

}  // namespace corvessa::engine::plan
