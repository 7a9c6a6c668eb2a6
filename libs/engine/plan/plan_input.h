#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "engine/exclusions.h"
#include "engine/model/base_row.h"
#include "engine/model/held.h"
#include "engine/model/placements.h"
#include "engine/model/remote_row.h"
#include "engine/move_denied.h"
#include "engine/perimeter.h"
#include "engine/plan/hash_ahead.h"
#include "engine/plan/nodes.h"
#include "engine/scan.h"
#include "platform/local_fs.h"
#include "platform/rules.h"
#include "protocol/content_hash.h"
#include "protocol/ids.h"

namespace corvessa::engine::plan {

// Whether a local deletion waits because another perimeter has a new file
// with the same key.
using CrossHold = std::function<bool(const perimeter::LocalFileKey&)>;

// Everything one planning pass reads, borrowed from the cycle for the length
// of the call.
struct PlanInput {
  // Empty when the engine takes part in no cross-perimeter registry.
  CrossHold cross_hold;
  const platform::PlatformRules& rules;
  const platform::LocalFs& fs;
  std::string_view device_name;
  std::string_view conflict_label;
  // Wall-clock seconds since the epoch.
  std::uint64_t now_s = 0;
  std::size_t max_depth = 50;
  const protocol::NodeId& root;
  const model::BaseMap& base;
  const model::RemoteMap& remote;
  const scan::LocalScan& scan;
  const model::HeldMap& held;
  // What the operation journal still holds.
  const std::set<protocol::NodeId>& journal_nodes;
  const std::set<std::string>& journal_paths;
  const std::set<std::uint64_t>& journal_file_ids;
  const std::set<protocol::ContentHash>& journal_hashes;
  const model::PlacementMap& placements;
  const Exclusions& exclusions;
  const std::set<protocol::NodeId>& selective;
  const MoveDeniedMap& move_denied;
  bool can_delete = true;
  bool can_move = true;
  bool can_write = true;
  // The cycle carries the periodic daily mark.
  bool daily = false;
  bool fold_names = true;
  // Files of the scan the caller hashed already; the decisions that need a
  // file's hash take it from here instead of reading the file again.
  HashAhead* hashed_before = nullptr;
  // The table of the nodes of `base`, `remote` and `root`, when the caller
  // built it while it waited for the scan; the pass takes it over.
  NodeTable* nodes = nullptr;
};

}  // namespace corvessa::engine::plan
