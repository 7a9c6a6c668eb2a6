#include "engine/plan/planner.h"

namespace corvessa::engine::plan {

// The walk of the remote tree is still to come: until then only the root
// is known to be synchronised.
void visibility(Planner& planner) {
  planner.vis.insert_or_assign(planner.in.root, Vis(Vis::Sync{}));
  planner.remote_paths.insert_or_assign(planner.in.root, std::string());
}

}  // namespace corvessa::engine::plan
