/*
 * Rebuilds a node's local path by climbing parent ids through the base rows, gathering local names
 * from the leaf up and reversing them once a root is reached.
 */
#include "engine/exec/base_path.h"

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/ids.h"

namespace corvessa::engine::exec {
namespace {

// Walks up a parent chain stop here.
constexpr std::size_t kMaxSteps = 4096;

bool is_root(const protocol::NodeId& node, const protocol::NodeId& root) {
  return node == root || node == protocol::root_sentinel();
}

}  // namespace

std::optional<platform::RelPath> base_path_of(const model::BaseMap& base,
                                              const protocol::NodeId& node,
                                              const protocol::NodeId& root) {
  std::vector<std::string> names;
  const protocol::NodeId* at = &node;
  for (std::size_t step = 0; !is_root(*at, root); ++step) {
    const auto row = base.find(*at);
    // Up to 4096 names are gathered; a chain still short of the root then gives none, which is
    // what ends a loop.
    if (row == base.end() || step == kMaxSteps) return std::nullopt;
    names.push_back(row->second.local_name);
    at = &row->second.parent_id;
  }
  std::reverse(names.begin(), names.end());
  return platform::RelPath(std::move(names));
}

}  // namespace corvessa::engine::exec
