#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "protocol/ids.h"

namespace corvessa::engine::plan {

// A node's number in one planning pass.
using Slot = std::uint32_t;
inline constexpr Slot kNoSlot = ~Slot{0};

// The children of every node, each list in id order, in one flat array.
class ChildLists {
 public:
  // `links` are (parent, child) pairs in the order the lists keep.
  void build(std::size_t nodes, const std::vector<std::pair<Slot, Slot>>& links);
  std::span<const Slot> of(Slot parent) const {
    return {flat_.data() + offsets_[parent], flat_.data() + offsets_[parent + 1]};
  }

 private:
  std::vector<std::uint32_t> offsets_;
  std::vector<Slot> flat_;
};

// Every node id a pass meets (in base, in the remote mirror, as a parent,
// the root) numbered once, so that per-node state lives in plain arrays: the
// base nodes come first, in id order, then the others. Borrows the maps.
class NodeTable {
 public:
  NodeTable(const model::BaseMap& base, const model::RemoteMap& remote,
            const protocol::NodeId& root);

  std::optional<Slot> find(const protocol::NodeId& id) const;
  std::size_t size() const { return entries_.size(); }
  // Slots below this have base rows, in the base map's order.
  std::size_t base_count() const { return base_count_; }

  const protocol::NodeId& id(Slot slot) const { return *entries_[slot].id; }
  const model::BaseRow* base(Slot slot) const { return entries_[slot].base; }
  const model::RemoteRow* remote(Slot slot) const { return entries_[slot].remote; }
  // The parent of a base node and of a remote node, or kNoSlot.
  Slot base_parent(Slot slot) const { return entries_[slot].base_parent; }
  Slot remote_parent(Slot slot) const { return entries_[slot].remote_parent; }
  const ChildLists& remote_children() const { return remote_children_; }
  const ChildLists& base_children() const { return base_children_; }

 private:
  struct Entry {
    const protocol::NodeId* id;
    const model::BaseRow* base;
    const model::RemoteRow* remote;
    Slot base_parent = kNoSlot;
    Slot remote_parent = kNoSlot;
  };

  // Open addressing over the entries, for lookups by id: one block,
  // nothing allocated per node.
  void index(Slot slot);

  std::vector<Entry> entries_;
  std::vector<Slot> table_;
  std::size_t mask_ = 0;
  std::size_t base_count_ = 0;
  ChildLists remote_children_;
  ChildLists base_children_;
};

}  // namespace corvessa::engine::plan
