/*
 * Decides what happens to a local item whose node is no longer synchronised: ask the server for a
 * move, delete the local copy, wait, skip, or forget the base row. gone_from_server first tries
 * moved_back_into_view, where an empty result means that the normal handling goes on. A folder is
 * decided from its children through decide, so one child can keep the whole folder. A local
 * removal is planned only for an item still where base recorded it and, for a file, with the
 * recorded content.
 */
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "engine/plan/planner.h"

// Nodes known in base and on disk that the server no longer synchronises.
namespace corvessa::engine::plan {

using model::BaseRow;
using platform::RelPath;
using protocol::AvailabilityStatus;

namespace {

D forget(const protocol::NodeId& node, std::optional<HoldPath> hold = std::nullopt) {
  return Action(Action::ForgetBase{.node = node, .hold = std::move(hold)});
}

}  // namespace

bool Planner::new_remote_folder_at(const RelPath& path) {
  // Indexed once per pass: every server-deleted folder asks.
  if (!new_folder_keys) {
    // Engaged even when no folder qualifies, so an empty result is kept too and the rows are
    // walked once.
    new_folder_keys.emplace();
    for (const auto& [id, row] : in.remote) {
      if (row.kind != protocol::NodeKind::kFolder || in.base.contains(id)) continue;
      if (const auto target = local_target(row)) {
        new_folder_keys->insert(scan::path_key(in.rules, *target));
      }
    }
  }
  return new_folder_keys->contains(scan::path_key(in.rules, path));
}

std::optional<D> Planner::moved_back_into_view(Slot node, std::size_t item) {
  const BaseRow& base = *nodes.base(node);
  const model::RemoteRow* remote = nodes.remote(node);
  if (remote == nullptr || !local_moved(base, item) || eff_ro(node)) return std::nullopt;
  const Slot parent = local_parent_slot(item);
  if (parent == kNoSlot || (parent != root && !is_sync(parent))) return std::nullopt;
  const bool same_folder = nodes.id(parent) == base.parent_id;
  if (!in.can_move && !same_folder) return std::nullopt;
  // A kOtherFolder denial still allows a rename inside the recorded parent; other denials end the
  // attempt.
  if (const auto denied = in.move_denied.find(base.node_id); denied != in.move_denied.end()) {
    if (denied->second != MoveDenied::kOtherFolder || !same_folder) return std::nullopt;
  }
  const RelPath& path = in.scan.items[item].path;
  const std::string name = path.components().empty() ? std::string() : path.components().back();
  if (in.rules.check_name(name)) return std::nullopt;
  // Skip is a decision, unlike the empty results around it: the caller returns it and plans no
  // deletion.
  if (refused_name(name, path)) return D(D::Skip{});
  // The server refused this move already; it is not sent again from here.
  if (!in.held.empty() && in.held.contains(path.as_string())) return D(D::Skip{});
  if (remote_clash(parent, name, node)) return std::nullopt;
  return Action(Action::RemoteMove{.node = base.node_id,
                                   .if_match = remote->revision,
                                   .from = path,
                                   .new_name = name,
                                   .new_parent = std::nullopt});
}

D Planner::gone_from_server(Slot node, std::size_t item) {
  if (auto back = moved_back_into_view(node, item)) return std::move(*back);
  const BaseRow& base = *nodes.base(node);
  const protocol::NodeId& id = base.node_id;
  const model::RemoteRow* remote = nodes.remote(node);
  const RelPath& path = in.scan.items[item].path;
  const bool folder = base.kind == protocol::NodeKind::kFolder;

  // A rmdir here would take away the place that another server folder, still without base row,
  // maps to.
  if (folder && new_remote_folder_at(path)) return forget(id);
  if (local_moved(base, item)) {
    if (folder || remote == nullptr) return forget(id);
    const auto hash = local_hash(item, &base);
    // The test of hash itself matters, as two empty optionals would compare equal. Unchanged
    // content gets a hold; an edited file is forgotten without one.
    if (hash && hash == base.sha256) return forget(id, HoldPath{path, hash, "unsyncable"});
    return forget(id);
  }
  if (folder) {
    // The scan may have missed entries here, so an empty child list would prove nothing.
    if (in.scan.is_under_unreadable(path)) return forget(id);
    const auto children = in.scan.children.find(path);
    if (children == in.scan.children.end() || children->second.empty()) {
      return Action(Action::LocalRmdir{.node = id, .path = path});
    }
    // A waiting child does not end the loop, as a later one can still keep the folder: Wait then
    // Skip gives forget, Wait then LocalDelete gives Wait.
    bool waiting = false;
    for (const std::size_t child : children->second) {
      const Slot child_node = item_slot[child];
      // Something new was put into the folder: keep it all.
      if (child_node == kNoSlot) return forget(id);
      const D decided = decide(child_node);
      if (std::holds_alternative<D::Wait>(decided.variant())) {
        waiting = true;
        continue;
      }
      const auto* act = std::get_if<D::Act>(&decided.variant());
      if (act == nullptr) return forget(id);
      // The child is to leave but is still inside, so the folder has to wait.
      if (act->action.is<Action::LocalMove>()) {
        waiting = true;
      } else if (!act->action.is<Action::LocalDelete>() && !act->action.is<Action::LocalRmdir>()) {
        return forget(id);
      }
    }
    if (waiting) return D(D::Wait{});
    return Action(Action::LocalRmdir{.node = id, .path = path});
  }

  const auto hash = local_hash(item, &base);
  if (!hash) return D(D::Wait{});
  // Without a remote row, the status base last recorded decides.
  const AvailabilityStatus status = remote != nullptr ? remote->status : base.status;
  if (status == AvailabilityStatus::kAvailable) {
    // Only the content the server last had may go; an edit is uploaded again.
    if (base.sha256 && *hash == *base.sha256) {
      return Action(Action::LocalDelete{.node = id, .path = path, .expected = *hash});
    }
    return forget(id);
  }
  // A kScanning known from base alone does not wait; it falls through to the hold below.
  if (status == AvailabilityStatus::kScanning && remote != nullptr) return D(D::Wait{});
  return forget(id, HoldPath{path, hash, "rejected"});
}

}  // namespace corvessa::engine::plan
