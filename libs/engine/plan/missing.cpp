#include "engine/plan/planner.h"

namespace corvessa::engine::plan {

// Nodes gone from the server while their local copy remains are still to
// come: until then they wait, and nothing local is touched.
D Planner::gone_from_server(Slot, std::size_t) { return D(D::Wait{}); }

}  // namespace corvessa::engine::plan
