#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/scan.h"
#include "platform/relpath.h"
#include "protocol/ids.h"

namespace corvessa::engine::exec {

// The local paths tied to known nodes during a cycle: the plan's ties, kept
// by scan item so that no path is copied, and the ties the cycle's actions
// make afterwards. The tables for look-ups by path and by node are built on
// first use, so a cycle that asks nothing pays for none; hence not for use
// from several threads.
class MatchedPaths {
 public:
  MatchedPaths() = default;
  // `nodes` has per item of `items` the node it is tied to.
  MatchedPaths(std::shared_ptr<const std::vector<scan::LocalItem>> items,
               std::vector<std::optional<protocol::NodeId>> nodes);

  std::optional<protocol::NodeId> find(const platform::RelPath& path) const;
  bool contains(const platform::RelPath& path) const { return find(path).has_value(); }
  void insert_or_assign(const platform::RelPath& path, const protocol::NodeId& node);
  // The same for the path of scan item `item`, found without a look-up.
  void tie(std::size_t item, const protocol::NodeId& node);
  void erase(const platform::RelPath& path);
  // Unties every path tied to the node.
  void forget(const protocol::NodeId& node);

  // Every tied path with its node, in no set order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i]) visit((*items_)[i].path, *nodes_[i]);
    }
    for (const auto& [path, node] : added_) visit(path, node);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Item indexes by a hash of theirs, open-addressed in one block; an entry
  // is only a candidate, which the caller checks.
  class ItemTable {
   public:
    template <class HashOf>
    void build(std::size_t items, HashOf hash_of);
    bool built() const { return !slots_.empty(); }
    template <class Match>
    std::size_t find(std::uint64_t hash, Match match) const;

   private:
    struct Slot {
      std::uint64_t hash = 0;
      std::size_t item = kNone;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
  };

  // The item at the path, kNone for none.
  std::size_t item_at(const platform::RelPath& path) const;

  std::shared_ptr<const std::vector<scan::LocalItem>> items_ =
      std::make_shared<const std::vector<scan::LocalItem>>();
  std::vector<std::optional<protocol::NodeId>> nodes_;
  // Every item by its path, and the items of the plan's ties by their node.
  mutable ItemTable by_path_;
  mutable ItemTable by_plan_node_;
  // Items tied after the table of the plan's ties was built, by node; an
  // entry is only a candidate.
  std::unordered_multimap<protocol::NodeId, std::size_t> later_items_;
  // Ties of paths no item has, both ways.
  std::map<platform::RelPath, protocol::NodeId> added_;
  std::unordered_multimap<protocol::NodeId, platform::RelPath> added_by_node_;
};

}  // namespace corvessa::engine::exec
