#include "engine/plan/planner.h"

namespace corvessa::engine::plan {

// Matching by file identity and by base path is still to come: until then
// no local item is tied to a known node.
std::vector<std::optional<protocol::NodeId>> match_items(const model::BaseMap&,
                                                         const scan::LocalScan& scan,
                                                         const platform::PlatformRules&,
                                                         const protocol::NodeId&) {
  return std::vector<std::optional<protocol::NodeId>>(scan.items.size());
}

}  // namespace corvessa::engine::plan
