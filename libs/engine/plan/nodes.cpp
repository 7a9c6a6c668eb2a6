#include "engine/plan/nodes.h"

#include <array>
#include <functional>
#include <numeric>
#include <string_view>
#include <utility>

#include "engine/plan/prefetch.h"

namespace corvessa::engine::plan {
namespace {

using protocol::NodeId;

std::uint64_t id_hash(const NodeId& id) { return std::hash<std::string_view>()(id.text()); }

std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

void ChildLists::build(std::size_t nodes, std::span<const Slot> children,
                       std::span<const Slot> parents) {
  // Counted per parent, then filled with each parent's offset as its cursor,
  // which leaves every offset at the next parent's start: shifted back.
  offsets_.assign(nodes + 1, 0);
  for (const Slot child : children) ++offsets_[parents[child] + 1];
  for (std::size_t i = 1; i <= nodes; ++i) offsets_[i] += offsets_[i - 1];
  flat_.resize(children.size());
  for (const Slot child : children) flat_[offsets_[parents[child]]++] = child;
  for (std::size_t i = nodes; i > 0; --i) offsets_[i] = offsets_[i - 1];
  offsets_[0] = 0;
}

template <class Child, class Parent>
void NodeTable::resolve(std::size_t n, Child child, Parent parent, std::vector<Slot>& parent_of) {
  // A pipeline over the links, each stage kAhead links behind the one that
  // asked the memory for what it reads: the parent's id, its bucket, the
  // candidate's id, then the check. A candidate that is not the parent
  // leaves it to a full lookup.
  constexpr std::size_t kRing = 4 * kAhead;
  std::array<std::uint64_t, kRing> hashes{};
  std::array<Slot, kRing> candidates{};
  for (std::size_t i = 0; i < n + 3 * kAhead; ++i) {
    if (i < n) prefetch(parent(i));
    if (i >= kAhead && i - kAhead < n) {
      const std::size_t at = i - kAhead;
      const std::uint64_t hash = id_hash(*parent(at));
      hashes[at % kRing] = hash;
      prefetch(&table_[hash & mask_]);
    }
    if (i >= 2 * kAhead && i - 2 * kAhead < n) {
      const std::size_t at = i - 2 * kAhead;
      const std::uint64_t hash = hashes[at % kRing];
      Slot candidate = kNoSlot;
      for (std::size_t b = hash & mask_; table_[b].slot != kNoSlot; b = (b + 1) & mask_) {
        if (table_[b].tag == tag_of(hash)) {
          candidate = table_[b].slot;
          break;
        }
      }
      candidates[at % kRing] = candidate;
      if (candidate != kNoSlot) prefetch(ids_[candidate]);
    }
    if (i >= 3 * kAhead) {
      const std::size_t at = i - 3 * kAhead;
      const NodeId& id = *parent(at);
      Slot slot = candidates[at % kRing];
      if (slot == kNoSlot || *ids_[slot] != id) slot = slot_of(id, hashes[at % kRing]);
      parent_of[child(at)] = slot;
    }
  }
}

NodeTable::NodeTable(const model::BaseMap& base, const model::RemoteMap& remote,
                     const NodeId& root) {
  // Both maps are in id order: one merge walks them side by side, so that
  // the two walks wait for memory together, and numbers the nodes, base
  // nodes first.
  base_count_ = base.size();
  const std::size_t bound = base.size() + remote.size() + 1;
  ids_.reserve(bound);
  base_.reserve(bound);
  remote_.reserve(bound);
  hashes_.reserve(bound);
  ids_.resize(base_count_);
  base_.resize(base_count_);
  remote_.resize(base_count_, nullptr);
  hashes_.resize(base_count_);
  // The nodes with a remote parent, in the remote map's order.
  std::vector<Slot> remote_children;
  remote_children.reserve(remote.size());

  Slot next_base = 0;
  auto b = base.begin();
  auto r = remote.begin();
  while (b != base.end() || r != remote.end()) {
    const int order = b == base.end()     ? 1
                      : r == remote.end() ? -1
                                          : b->first.text().compare(r->first.text());
    Slot slot = next_base;
    if (order <= 0) {
      ids_[slot] = &b->first;
      base_[slot] = &b->second;
      hashes_[slot] = id_hash(b->first);
      ++next_base;
      ++b;
    }
    if (order >= 0) {
      if (order > 0) {
        slot = static_cast<Slot>(ids_.size());
        add(&r->first, nullptr, &r->second, id_hash(r->first));
      }
      remote_[slot] = &r->second;
      if (r->second.parent_id) remote_children.push_back(slot);
      ++r;
    }
  }

  // Room for the parents that are nodes of neither map, at half load.
  std::size_t capacity = 16;
  while (capacity < 2 * (ids_.size() + 1)) capacity *= 2;
  table_.assign(capacity, Bucket{0, kNoSlot});
  mask_ = capacity - 1;
  for (Slot slot = 0; slot < ids_.size(); ++slot) {
    if (slot + kAhead < ids_.size()) prefetch(&table_[hashes_[slot + kAhead] & mask_]);
    index(slot, hashes_[slot]);
  }

  // Parents that are nodes of neither map, the root among them, get slots
  // of their own.
  slot_of(root, id_hash(root));
  base_parent_.assign(ids_.size(), kNoSlot);
  remote_parent_.assign(ids_.size(), kNoSlot);
  resolve(
      base_count_, [&](std::size_t i) { return i; },
      [&](std::size_t i) { return &base_[i]->parent_id; }, base_parent_);
  resolve(
      remote_children.size(), [&](std::size_t i) { return remote_children[i]; },
      [&](std::size_t i) { return &*remote_[remote_children[i]]->parent_id; }, remote_parent_);
  hashes_ = {};
  base_parent_.resize(ids_.size(), kNoSlot);
  remote_parent_.resize(ids_.size(), kNoSlot);

  std::vector<Slot> base_nodes(base_count_);
  std::iota(base_nodes.begin(), base_nodes.end(), Slot{0});
  base_children_.build(ids_.size(), base_nodes, base_parent_);
  remote_children_.build(ids_.size(), remote_children, remote_parent_);
}

void NodeTable::add(const NodeId* id, const model::BaseRow* base, const model::RemoteRow* remote,
                    std::uint64_t hash) {
  ids_.push_back(id);
  base_.push_back(base);
  remote_.push_back(remote);
  hashes_.push_back(hash);
}

void NodeTable::index(Slot slot, std::uint64_t hash) {
  std::size_t at = hash & mask_;
  while (table_[at].slot != kNoSlot) at = (at + 1) & mask_;
  table_[at] = Bucket{tag_of(hash), slot};
}

void NodeTable::grow() {
  table_.assign(table_.size() * 2, Bucket{0, kNoSlot});
  mask_ = table_.size() - 1;
  for (Slot slot = 0; slot < ids_.size(); ++slot) index(slot, hashes_[slot]);
}

Slot NodeTable::slot_of(const NodeId& id, std::uint64_t hash) {
  if (const auto known = find(id.text(), hash)) return *known;
  const Slot fresh = static_cast<Slot>(ids_.size());
  add(&id, nullptr, nullptr, hash);
  if (2 * ids_.size() > table_.size()) {
    grow();
  } else {
    index(fresh, hash);
  }
  return fresh;
}

std::optional<Slot> NodeTable::find(const NodeId& id) const { return find(id.text(), id_hash(id)); }

std::optional<Slot> NodeTable::find(std::string_view id, std::uint64_t hash) const {
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t at = hash & mask_; table_[at].slot != kNoSlot; at = (at + 1) & mask_) {
    const Bucket& bucket = table_[at];
    if (bucket.tag == tag && ids_[bucket.slot]->text() == id) return bucket.slot;
  }
  return std::nullopt;
}

}  // namespace corvessa::engine::plan
