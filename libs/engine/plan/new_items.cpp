#include "engine/plan/planner.h"

namespace corvessa::engine::plan {

// Items new on either side are still to come: until then they stay as they are.
D Planner::decide_new_remote(Slot, const std::optional<platform::RelPath>&) { return D(D::Skip{}); }

D Planner::decide_new_local(std::size_t) { return D(D::Skip{}); }

}  // namespace corvessa::engine::plan
