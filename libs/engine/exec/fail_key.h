#pragma once

#include <optional>
#include <string>

#include "engine/exec/cycle.h"
#include "engine/plan/action.h"
#include "platform/relpath.h"
#include "protocol/ids.h"

namespace corvessa::engine::exec {

// Who an action is about, across cycles.
struct FailKey {
  // The action's variant name, ":" and the item's path, e.g.
  // "Upload:docs/report.pdf".
  std::string key;
  // Every field of the action; for a download also the revision and hash the
  // server has now, so that a new server revision counts as a new item.
  std::string label;
  platform::RelPath path;
  // For server moves and trashes only.
  std::optional<protocol::NodeId> node;
  friend bool operator==(const FailKey&, const FailKey&) = default;
};

// None for the bookkeeping actions, which cannot fail for the server.
std::optional<FailKey> failure_key(const plan::Action& action, const Cycle& cycle);

}  // namespace corvessa::engine::exec
