#include "engine/plan/planner.h"

namespace corvessa::engine::plan {

// The decision passes are still to come: until then a pass plans nothing.
void Planner::run() {}

}  // namespace corvessa::engine::plan
