#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "engine/plan/action.h"
#include "engine/plan/note.h"
#include "protocol/ids.h"

namespace corvessa::engine::plan {

// What one planning pass returns.
struct PlanOutput {
  // In execution order.
  std::vector<Action> actions;
  std::vector<Note> notes;
  // Nodes left for a later cycle.
  std::uint64_t waiting = 0;
  // Remote files skipped while the server is still scanning them.
  std::uint64_t scanning = 0;
  // Every node a local or remote move was planned for.
  std::set<protocol::NodeId> moved;
  // Per local scan item, by its index, the known node it is tied to.
  std::vector<std::optional<protocol::NodeId>> matched;
};

}  // namespace corvessa::engine::plan
