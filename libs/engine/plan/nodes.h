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
  // `children` in the order the lists keep, each of parent `parents[child]`.
  void build(std::size_t nodes, std::span<const Slot> children, std::span<const Slot> parents);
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
  std::size_t size() const { return ids_.size(); }
  // Slots below this have base rows, in the base map's order.
  std::size_t base_count() const { return base_count_; }
  // The base rows by slot.
  std::span<const model::BaseRow* const> base_rows() const { return {base_.data(), base_count_}; }

  const protocol::NodeId& id(Slot slot) const { return *ids_[slot]; }
  const model::BaseRow* base(Slot slot) const { return base_[slot]; }
  const model::RemoteRow* remote(Slot slot) const { return remote_[slot]; }
  // The parent of a base node and of a remote node, or kNoSlot.
  Slot base_parent(Slot slot) const { return base_parent_[slot]; }
  Slot remote_parent(Slot slot) const { return remote_parent_[slot]; }
  const ChildLists& remote_children() const { return remote_children_; }
  const ChildLists& base_children() const { return base_children_; }

 private:
  // A slot of the open-addressed id index, with bits of the id's hash that
  // settle most probes without reading the id.
  struct Bucket {
    std::uint32_t tag;
    Slot slot;
  };

  void add(const protocol::NodeId* id, const model::BaseRow* base, const model::RemoteRow* remote,
           std::uint64_t hash);
  void index(Slot slot, std::uint64_t hash);
  void grow();
  std::optional<Slot> find(std::string_view id, std::uint64_t hash) const;
  // Sets `parent_of[child(i)]` to the slot of `parent(i)` for i below n; a
  // parent in neither map gets a slot of its own.
  template <class Child, class Parent>
  void resolve(std::size_t n, Child child, Parent parent, std::vector<Slot>& parent_of);
  Slot slot_of(const protocol::NodeId& id, std::uint64_t hash);

  // Per slot.
  std::vector<const protocol::NodeId*> ids_;
  std::vector<const model::BaseRow*> base_;
  std::vector<const model::RemoteRow*> remote_;
  std::vector<Slot> base_parent_;
  std::vector<Slot> remote_parent_;
  // Only while the table is built.
  std::vector<std::uint64_t> hashes_;

  std::vector<Bucket> table_;
  std::size_t mask_ = 0;
  std::size_t base_count_ = 0;
  ChildLists remote_children_;
  ChildLists base_children_;
};

}  // namespace corvessa::engine::plan
