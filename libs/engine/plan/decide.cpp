#include <utility>
#include <variant>
#include <vector>

#include "engine/plan/planner.h"

// The decision for a known node, and the rules for its local deletion.
namespace corvessa::engine::plan {

using model::BaseRow;
using model::RemoteRow;
using platform::RelPath;
using protocol::NodeId;

namespace {

D forget(const NodeId& node) { return Action(Action::ForgetBase{.node = node}); }

bool remote_moved(const BaseRow& base, const RemoteRow& remote) {
  return !remote.parent_id || *remote.parent_id != base.parent_id || remote.name != base.name;
}

}  // namespace

D Planner::decide(const NodeId& node) {
  if (const auto known = memo.find(node); known != memo.end()) return known->second;
  // Decisions that need their children's first are resumed once those are
  // taken, on a stack of our own: a deep tree needs no deep call stack. A
  // node met again while its decision is under way finds Wait.
  std::vector<DecideFrame> stack;
  memo.insert_or_assign(node, D(D::Wait{}));
  stack.push_back(DecideFrame{.node = node});
  while (!stack.empty()) {
    Step step = decide_step(stack.back());
    if (const auto* first = std::get_if<NeedFirst>(&step)) {
      memo.insert_or_assign(first->node, D(D::Wait{}));
      stack.push_back(DecideFrame{.node = first->node});
      continue;
    }
    memo.insert_or_assign(stack.back().node, std::get<D>(std::move(step)));
    stack.pop_back();
  }
  return memo.at(node);
}

Planner::Step Planner::decide_step(DecideFrame& frame) {
  const NodeId& node = frame.node;
  if (frame.next_child) return deleted_folder(frame);
  if (in.journal_nodes.contains(node)) return D(D::Wait{});
  const BaseRow& base = in.base.at(node);
  const RemoteRow* remote = node == in.root || !is_sync(node) ? nullptr : remote_row(node);
  const auto item = local_item(node);
  if (remote != nullptr) {
    if (item) return both(base, *remote, *item);
    return deleted_locally(frame, base, *remote);
  }
  if (remote_row(node) != nullptr) note_unsyncable(node);
  if (item) return gone_from_server(base, *item);
  return forget(node);
}

RelPath Planner::deletion_path(const BaseRow& base) {
  if (auto path = base_path(base.node_id)) return std::move(*path);
  return RelPath({base.local_name});
}

Planner::Step Planner::deleted_locally(DecideFrame& frame, const BaseRow& base,
                                       const RemoteRow& remote) {
  const NodeId& node = frame.node;
  const auto path = base_path(node);
  // What the scan could not see is not gone.
  if (path && in.scan.is_under_unreadable(*path)) return D(D::Wait{});

  // A folder above, missing locally too, that moved on the server: the
  // subtree comes down again at its new place.
  std::size_t steps = 0;
  for (const NodeId* up = remote.parent_id ? &*remote.parent_id : nullptr;
       up != nullptr && steps < kMaxWalk; ++steps) {
    if (*up == in.root || !is_sync(*up) || local_item(*up)) break;
    const BaseRow* up_base = base_row(*up);
    const RemoteRow* up_remote = remote_row(*up);
    if (up_base == nullptr || up_remote == nullptr) break;
    if (up_base->kind != protocol::NodeKind::kFolder) break;
    if (remote_moved(*up_base, *up_remote)) return forget(node);
    up = &*up_remote->parent_id;
  }

  const std::string path_text = path ? path->as_string() : std::string();
  if (!in.can_write) {
    if (missing_top(node) == node) note_read_only(path_text, protocol::ReadOnlyReason::kPermission);
    return forget(node);
  }
  if (const auto reason = eff_ro(node)) {
    note_read_only(path_text, *reason);
    return forget(node);
  }
  RelPath local = deletion_path(base);
  if (!in.can_delete) {
    if (missing_top(node) == node) {
      notes.push_back(Note::Restricted{local.as_string(), events::RestrictedAction::kDelete});
    }
    return forget(node);
  }
  if (remote_moved(base, remote)) return forget(node);
  if (base.kind == protocol::NodeKind::kFile) {
    // The server's content changed while the local copy went.
    if (remote.sha256 != base.sha256) return forget(node);
    if (cross_wait(node)) return cross_held(node, local);
    return Action(Action::RemoteTrash{.node = node, .if_match = remote.revision, .path = local});
  }
  frame.next_child = 0;
  return deleted_folder(frame);
}

// A folder deleted locally goes to the server's trash only as a whole, and
// only while the server holds exactly what base knew inside it.
Planner::Step Planner::deleted_folder(DecideFrame& frame) {
  const NodeId& node = frame.node;
  if (const auto children = remote_children.find(node); children != remote_children.end()) {
    const std::vector<NodeId>& list = children->second;
    for (std::size_t& i = *frame.next_child; i < list.size(); ++i) {
      const NodeId& child = list[i];
      const BaseRow* child_base = base_row(child);
      if (child_base == nullptr || child_base->parent_id != node) return forget(node);
      if (const RemoteRow* child_remote = remote_row(child);
          child_remote != nullptr && child_remote->name != child_base->name) {
        return forget(node);
      }
      const auto decided = memo.find(child);
      if (decided == memo.end()) return NeedFirst{child};
      const D::Variant& decision = decided->second.variant();
      if (std::holds_alternative<D::Skip>(decision)) return forget(node);
      if (std::holds_alternative<D::Wait>(decision)) {
        frame.child_waiting = true;
      } else if (std::holds_alternative<D::Hold>(decision)) {
        frame.child_held = true;
      } else {
        const Action& action = std::get<D::Act>(decision).action;
        if (action.is<Action::RemoteMove>()) {
          frame.child_waiting = true;
        } else if (!action.is<Action::RemoteTrash>()) {
          return forget(node);
        }
      }
    }
  }
  if (frame.child_waiting) return D(D::Wait{});
  const BaseRow& base = in.base.at(node);
  RelPath local = deletion_path(base);
  if (frame.child_held || cross_wait(node)) return cross_held(node, local);
  return Action(Action::RemoteTrash{
      .node = node, .if_match = in.remote.at(node).revision, .path = std::move(local)});
}

NodeId Planner::missing_top(const NodeId& node) const {
  const NodeId* top = &node;
  for (std::size_t steps = 0; steps < kMaxWalk; ++steps) {
    const BaseRow* base = base_row(*top);
    if (base == nullptr) break;
    const NodeId& parent = base->parent_id;
    if (parent == in.root || local_item(parent)) break;
    const BaseRow* parent_base = base_row(parent);
    if (parent_base == nullptr || parent_base->kind != protocol::NodeKind::kFolder) break;
    top = &parent;
  }
  return *top;
}

bool Planner::cross_wait(const NodeId& node) {
  if (!in.cross_hold) return false;
  const NodeId top = missing_top(node);
  if (const auto known = cross_memo.find(top); known != cross_memo.end()) return known->second;
  bool answer = false;
  std::vector<const NodeId*> stack{&top};
  for (std::size_t examined = 0; !stack.empty() && examined < kMaxCrossWalk; ++examined) {
    const NodeId& current = *stack.back();
    stack.pop_back();
    const BaseRow* base = base_row(current);
    if (base != nullptr && base->kind == protocol::NodeKind::kFile && !local_item(current) &&
        in.cross_hold(
            perimeter::LocalFileKey::from_ns(base->local_name, base->size, base->mtime_ns))) {
      answer = true;
      break;
    }
    if (const auto children = base_children.find(current); children != base_children.end()) {
      for (const NodeId& child : children->second) stack.push_back(&child);
    }
  }
  cross_memo.emplace(top, answer);
  return answer;
}

D Planner::cross_held(const NodeId& node, const RelPath& path) {
  if (missing_top(node) == node) notes.push_back(Note::CrossWait{node, path.as_string()});
  return D(D::Hold{});
}

}  // namespace corvessa::engine::plan
