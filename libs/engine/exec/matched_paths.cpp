/*
 * Keeps ties between paths and nodes in two stores: an optional node per scan item, indexed as the
 * items are, and a map for paths that no item has. A path goes to one store only, by whether
 * `item_at` finds an item for it. The indexes by node may hold outdated candidates: changes to a
 * tie leave them there, and `forget` checks each against the current tie before it unties
 * anything.
 */
#include "engine/exec/matched_paths.h"

#include <functional>
#include <string_view>
#include <utility>

namespace corvessa::engine::exec {
namespace {

using platform::RelPath;
using protocol::NodeId;

// The multiplication after each name makes the order count, so a/b and b/a differ as a rule. Equal
// hashes are still possible, hence the comparison of paths in `item_at`.
std::uint64_t path_hash(const RelPath& path) {
  std::uint64_t hash = 0;
  for (const auto& name : path.components()) {
    hash = (hash ^ std::hash<std::string_view>()(name)) * 0x100000001b3ULL;
  }
  return hash;
}

std::uint64_t node_hash(const NodeId& node) { return std::hash<NodeId>()(node); }

}  // namespace

template <class HashOf>
void MatchedPaths::ItemTable::build(std::size_t items, HashOf hash_of) {
  // At least half the slots stay empty, so every probe ends: 20 items need 40 slots and get 64. A
  // power of two lets the mask stand in for a modulo. No items still give 16 slots, which makes
  // the table count as built.
  std::size_t capacity = 16;
  while (capacity < 2 * items) capacity *= 2;
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  for (std::size_t i = 0; i < items; ++i) {
    const std::optional<std::uint64_t> hash = hash_of(i);
    // Items without a hash take no slot and are never candidates.
    if (!hash) continue;
    std::size_t at = *hash & mask_;
    while (slots_[at].item != kNone) at = (at + 1) & mask_;
    slots_[at] = Slot{*hash, i};
  }
}

template <class Match>
std::size_t MatchedPaths::ItemTable::find(std::uint64_t hash, Match match) const {
  if (slots_.empty()) return kNone;
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.item == kNone) return kNone;
    // A `match` that returns false lets the probe go on to the next candidate with the same hash.
    if (slot.hash == hash && match(slot.item)) return slot.item;
  }
}

MatchedPaths::MatchedPaths(std::shared_ptr<const std::vector<scan::LocalItem>> items,
                           std::vector<std::optional<NodeId>> nodes)
    : items_(std::move(items)), nodes_(std::move(nodes)) {
  // Gives every item an entry, untied where `nodes` was too short, so that an item's index is
  // valid in both vectors.
  nodes_.resize(items_->size());
}

std::size_t MatchedPaths::item_at(const RelPath& path) const {
  const auto& items = *items_;
  // Built once and never again, so the items must not change afterwards.
  if (!by_path_.built()) {
    by_path_.build(items.size(), [&](std::size_t i) { return path_hash(items[i].path); });
  }
  return by_path_.find(path_hash(path), [&](std::size_t i) { return items[i].path == path; });
}

std::optional<NodeId> MatchedPaths::find(const RelPath& path) const {
  // An item's path is never in `added_`, so an untied item is the final answer.
  if (const std::size_t item = item_at(path); item != kNone) return nodes_[item];
  if (const auto found = added_.find(path); found != added_.end()) return found->second;
  return std::nullopt;
}

void MatchedPaths::insert_or_assign(const RelPath& path, const NodeId& node) {
  if (const std::size_t item = item_at(path); item != kNone) {
    tie(item, node);
    return;
  }
  auto [entry, fresh] = added_.try_emplace(path, node);
  if (!fresh) {
    if (entry->second == node) return;
    entry->second = node;
  }
  // After a change of node the entry under the former node stays behind, and `forget` passes over
  // it.
  added_by_node_.emplace(node, path);
}

void MatchedPaths::tie(std::size_t item, const NodeId& node) {
  if (nodes_[item] == node) return;
  nodes_[item] = node;
  // A table built later reads the tie from `nodes_`.
  if (by_plan_node_.built()) later_items_.emplace(node, item);
}

void MatchedPaths::erase(const RelPath& path) {
  if (const std::size_t item = item_at(path); item != kNone) {
    nodes_[item].reset();
    return;
  }
  added_.erase(path);
}

void MatchedPaths::forget(const NodeId& node) {
  if (!by_plan_node_.built()) {
    // The plan ties a node to one item at most.
    by_plan_node_.build(nodes_.size(), [&](std::size_t i) -> std::optional<std::uint64_t> {
      if (!nodes_[i]) return std::nullopt;
      return node_hash(*nodes_[i]);
    });
  }
  // Candidates whose tie has changed since are left alone.
  const auto untie = [&](std::size_t item) {
    // An item planned as "na" and since tied to "ny" is still listed under "na"; forgetting "na"
    // must not touch it.
    if (nodes_[item] == node) nodes_[item].reset();
  };
  // Returning false visits every candidate, as several items may have been tied to the node before
  // the table was built.
  by_plan_node_.find(node_hash(node), [&](std::size_t item) {
    untie(item);
    return false;
  });
  const auto [items_begin, items_end] = later_items_.equal_range(node);
  for (auto it = items_begin; it != items_end; ++it) untie(it->second);
  // These entries can go: whatever they pointed to is now untied or belongs to another node.
  later_items_.erase(items_begin, items_end);
  const auto [paths_begin, paths_end] = added_by_node_.equal_range(node);
  for (auto it = paths_begin; it != paths_end; ++it) {
    if (const auto found = added_.find(it->second); found != added_.end() && found->second == node)
      added_.erase(found);
  }
  added_by_node_.erase(paths_begin, paths_end);
}

}  // namespace corvessa::engine::exec
