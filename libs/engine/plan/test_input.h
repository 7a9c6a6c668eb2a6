/*
 * Owns, as plain values, what a planning input borrows, so a test can fill the maps directly and
 * build the input afterwards. The state must outlive each PlanInput made from it.
 */
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "engine/exclusions.h"
#include "engine/model/base_row.h"
#include "engine/model/held.h"
#include "engine/model/placements.h"
#include "engine/model/remote_row.h"
#include "engine/move_denied.h"
#include "engine/plan/plan_input.h"
#include "engine/scan.h"
#include "platform/rules.h"
#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"
#include "protocol/content_hash.h"
#include "protocol/ids.h"

namespace corvessa::engine::plan {

// Everything a planning pass borrows, empty, over a real temporary root;
// tests fill the parts they need before asking for the input.
struct PlanState {
  // Declared before fs, which opens its path: members are built in this order and destroyed in
  // reverse, so the directory outlasts the file system over it.
  platform::testing::TempDir dir;
  platform::StdFs fs = *platform::StdFs::open(dir.path());
  // A fixed profile, so that name checks do not vary with the machine running the tests.
  platform::StandardRules rules{platform::PlatformProfile::kLinux};
  protocol::NodeId root{"root"};
  model::BaseMap base;
  model::RemoteMap remote;
  scan::LocalScan scan;
  model::HeldMap held;
  std::set<protocol::NodeId> journal_nodes;
  std::set<std::string> journal_paths;
  std::set<std::uint64_t> journal_file_ids;
  std::set<protocol::ContentHash> journal_hashes;
  model::PlacementMap placements;
  Exclusions exclusions;
  std::set<protocol::NodeId> selective;
  MoveDeniedMap move_denied;

  // Fields not named here keep PlanInput's own defaults; a test changes them on the returned
  // value, as World::plan() does through its callback.
  PlanInput input() const {
    return PlanInput{.rules = rules,
                     .fs = fs,
                     .root = root,
                     .base = base,
                     .remote = remote,
                     .scan = scan,
                     .held = held,
                     .journal_nodes = journal_nodes,
                     .journal_paths = journal_paths,
                     .journal_file_ids = journal_file_ids,
                     .journal_hashes = journal_hashes,
                     .placements = placements,
                     .exclusions = exclusions,
                     .selective = selective,
                     .move_denied = move_denied};
  }
};

}  // namespace corvessa::engine::plan
