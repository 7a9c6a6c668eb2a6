#include "engine/plan/nodes.h"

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
  entries_.reserve(base.size() + remote.size() / 8 + 1);
  slots_.reserve(base.size() + remote.size() / 8 + 1);
  for (const auto& [id, row] : base) {
    slots_.emplace(std::string_view(id.text()), static_cast<Slot>(entries_.size()));
    entries_.push_back(Entry{&id, &row, nullptr});
  }
  base_count_ = entries_.size();
  for (const auto& [id, row] : remote) entries_[slot(id)].remote = &row;
  slot(root);

  // Parents met here get their slots too, so the lists are built last.
  std::vector<std::pair<Slot, Slot>> base_links;
  base_links.reserve(base.size());
  Slot child = 0;
  for (const auto& [id, row] : base) base_links.emplace_back(slot(row.parent_id), child++);
  std::vector<std::pair<Slot, Slot>> remote_links;
  remote_links.reserve(remote.size());
  for (const auto& [id, row] : remote) {
    if (row.parent_id) remote_links.emplace_back(slot(*row.parent_id), *find(id));
  }
  for (const auto& [parent, node] : base_links) entries_[node].base_parent = parent;
  for (const auto& [parent, node] : remote_links) entries_[node].remote_parent = parent;
  base_children_.build(entries_.size(), base_links);
  remote_children_.build(entries_.size(), remote_links);
}

Slot NodeTable::slot(const protocol::NodeId& id) {
  const auto [found, fresh] =
      slots_.try_emplace(std::string_view(id.text()), static_cast<Slot>(entries_.size()));
  if (fresh) entries_.push_back(Entry{&id, nullptr, nullptr});
  return found->second;
}

}  // namespace corvessa::engine::plan
