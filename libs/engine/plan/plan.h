#pragma once

#include <string>
#include <vector>

#include "engine/model/base_row.h"
#include "engine/perimeter.h"
#include "engine/plan/plan_input.h"
#include "engine/plan/plan_output.h"
#include "engine/scan.h"
#include "platform/relpath.h"
#include "platform/rules.h"
#include "protocol/ids.h"

// The planner: a pure function from the last synchronised state, this
// cycle's local scan and the remote mirror to the actions that reconcile them.
namespace corvessa::engine::plan {

// One pass; reads nothing beyond its input but the root's path length and the
// content of files it must hash.
PlanOutput plan(const PlanInput& input);

// U+0000 as a marker, then the local key of each component's server form.
std::vector<std::string> server_path_key(const platform::PlatformRules& rules,
                                         const platform::RelPath& path);

// The local files that no known node claims, in scan order, leaving out the
// engine's own temporary move names.
std::vector<perimeter::LocalFileKey> pending_new_files(const model::BaseMap& base,
                                                       const scan::LocalScan& scan,
                                                       const platform::PlatformRules& rules,
                                                       const protocol::NodeId& root);

}  // namespace corvessa::engine::plan
