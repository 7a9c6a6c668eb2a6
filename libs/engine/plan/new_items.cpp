#include <optional>
#include <string>
#include <vector>

#include "engine/plan/plan.h"
#include "engine/plan/planner.h"

namespace corvessa::engine::plan {

using platform::RelPath;
using protocol::AvailabilityStatus;

std::optional<std::size_t> Planner::occupant_by_server_key(const RelPath& path) {
  if (!local_by_server_key) {
    local_by_server_key.emplace();
    for (std::size_t i = 0; i < in.scan.items.size(); ++i) {
      local_by_server_key->emplace(server_path_key(in.rules, in.scan.items[i].path), i);
    }
  }
  const auto found = local_by_server_key->find(server_path_key(in.rules, path));
  if (found == local_by_server_key->end()) return std::nullopt;
  return found->second;
}

D Planner::decide_new_remote(Slot node, const std::optional<RelPath>& target) {
  // The placed file records the node itself.
  if (adopted.contains(node)) return D(D::Skip{});
  if (!target) return D(D::Wait{});
  const model::RemoteRow& remote = *nodes.remote(node);
  if (in.scan.is_under_unreadable(*target)) return D(D::Wait{});
  // A journalled folder creation or upload of this very item is in flight.
  if (in.journal_paths.contains(target->as_string()) ||
      (remote.sha256 && in.journal_hashes.contains(*remote.sha256))) {
    return D(D::Wait{});
  }
  std::optional<std::size_t> taken = occupant(*target);
  if (!taken) taken = occupant_by_server_key(*target);
  if (taken) {
    // A new local item there decides the pair; a synchronised one has to
    // move away first.
    return item_slot[*taken] != kNoSlot ? D(D::Wait{}) : D(D::Skip{});
  }
  if (const auto parent = target->parent(); parent && !parent->is_root() && !occupant(*parent)) {
    // A parent without base row is new too and is created in this pass.
    if (!remote.parent_id || in.base.contains(*remote.parent_id)) return D(D::Wait{});
  }
  if (remote.kind == protocol::NodeKind::kFolder) {
    return Action(Action::LocalMkdir{.node = remote.node_id, .path = *target});
  }
  const std::string path = target->as_string();
  if (remote.status == AvailabilityStatus::kAvailable && !remote.sha256) {
    notes.push_back(Note::Unavailable{path});
    return D(D::Skip{});
  }
  if (remote.status == AvailabilityStatus::kScanning) {
    notes.push_back(Note::ServerScanning{path});
    ++scanning;
    return D(D::Skip{});
  }
  if (remote.status == AvailabilityStatus::kAvailable) {
    return Action(Action::Download{.node = remote.node_id,
                                   .path = *target,
                                   .replace = std::nullopt,
                                   .readonly = eff_ro(node).has_value()});
  }
  notes.push_back(Note::ServerRejected{path});
  return D(D::Skip{});
}

}  // namespace corvessa::engine::plan
