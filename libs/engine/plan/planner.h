#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/plan/decision.h"
#include "engine/plan/note.h"
#include "engine/plan/plan_input.h"
#include "engine/plan/vis.h"
#include "platform/relpath.h"
#include "protocol/ids.h"

namespace corvessa::engine::plan {

// A folder's path text and a name's server collation key.
struct SiblingKey {
  std::string parent;
  std::string name_key;
  friend bool operator==(const SiblingKey&, const SiblingKey&) = default;
};

struct SiblingKeyHash {
  std::size_t operator()(const SiblingKey& key) const noexcept {
    const std::size_t a = std::hash<std::string>()(key.parent);
    return a ^
           (std::hash<std::string>()(key.name_key) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// The state of one planning pass: the input, the indexes built over it, and
// the plan being filled.
struct Planner {
  explicit Planner(const PlanInput& input) : in(input) {}

  // Appends one decision to the plan.
  void push(D decision);

  // The decision passes over every node and new local item.
  void run();

  const PlanInput& in;

  // One entry per local scan item: the known node it is the copy of.
  std::vector<std::optional<protocol::NodeId>> item_node;

  std::vector<Action> actions;
  std::vector<Note> notes;
  std::uint64_t waiting = 0;
  std::uint64_t scanning = 0;
  std::set<protocol::NodeId> moved;
  std::map<platform::RelPath, protocol::NodeId> matched;

  // Unmatched local items by folder and server name key, each list in path order.
  std::unordered_map<SiblingKey, std::vector<std::size_t>, SiblingKeyHash> sibling_index;
  std::size_t root_len = 0;
  std::map<protocol::NodeId, Vis> vis;
  std::map<protocol::NodeId, std::vector<protocol::NodeId>> remote_children;
  // "/" before each name, from the root down.
  std::map<protocol::NodeId, std::string> remote_paths;
  std::map<protocol::NodeId, std::size_t> local_of;
  std::map<std::vector<std::string>, std::size_t> local_by_server_key;
  std::map<protocol::NodeId, std::vector<protocol::NodeId>> base_children;
};

// The node each local scan item is the copy of, one entry per item.
std::vector<std::optional<protocol::NodeId>> match_items(const model::BaseMap& base,
                                                         const scan::LocalScan& scan,
                                                         const platform::PlatformRules& rules,
                                                         const protocol::NodeId& root);

// Gives every remote node reached from the root its verdict.
void visibility(Planner& planner);

}  // namespace corvessa::engine::plan
