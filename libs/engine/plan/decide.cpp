/*
 * Settles each node once and keeps the result in memo, with any action stored apart in
 * decided_actions. The loop in decide asks decide_step for a decision; a step may instead name a
 * child to settle first, and the parent's frame then stays on the stack and resumes at that child.
 * Which sides still hold the node picks the branch, and a node the server has but the scan does
 * not goes through the deletion checks. A folder's answer is built from the recorded decisions of
 * its children.
 */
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

// A row without a parent counts as moved. The name is compared with base.name, not with
// local_name.
bool remote_moved(const BaseRow& base, const RemoteRow& remote) {
  return !remote.parent_id || *remote.parent_id != base.parent_id || remote.name != base.name;
}

}  // namespace

D Planner::decide(const NodeId& node) { return decide(*nodes.find(node)); }

D Planner::decision_of(Slot node) const {
  const Decision& decision = memo[node];
  switch (decision.kind) {
    case Decided::kAct:
      return D(decided_actions[decision.action]);
    case Decided::kSkip:
      return D(D::Skip{});
    case Decided::kHold:
      return D(D::Hold{});
    case Decided::kNot:
    case Decided::kWait:
      break;
  }
  return D(D::Wait{});
}

void Planner::remember(Slot node, D decision) {
  Decision& slot = memo[node];
  std::visit(
      [&](auto&& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, D::Act>) {
          // The index is taken before the push: with two actions stored, the next one gets index
          // 2, its own position.
          slot = {Decided::kAct, static_cast<std::uint32_t>(decided_actions.size())};
          decided_actions.push_back(std::move(d.action));
        } else if constexpr (std::is_same_v<T, D::Skip>) {
          slot = {Decided::kSkip};
        } else if constexpr (std::is_same_v<T, D::Hold>) {
          slot = {Decided::kHold};
        } else {
          slot = {Decided::kWait};
        }
      },
      std::move(decision.variant()));
}

D Planner::decide(Slot node) {
  if (memo[node].kind == Decided::kNot) {
    // Decisions that need their children's first are resumed once those are
    // taken, on a stack of our own: a deep tree needs no deep call stack. A
    // node met again while its decision is under way finds Wait.
    std::vector<DecideFrame> stack;
    memo[node].kind = Decided::kWait;
    stack.push_back(DecideFrame{.node = node});
    while (!stack.empty()) {
      Step step = decide_step(stack.back());
      if (const auto* first = std::get_if<NeedFirst>(&step)) {
        memo[first->node].kind = Decided::kWait;
        // The push may reallocate the stack, so a frame reference must not outlive it; each round
        // passes a fresh stack.back() to decide_step.
        stack.push_back(DecideFrame{.node = first->node});
        continue;
      }
      remember(stack.back().node, std::get<D>(std::move(step)));
      stack.pop_back();
    }
  }
  return decision_of(node);
}

// Needs a node with a base row. A set next_child means that the checks in deleted_locally have
// passed and only the children remain.
Planner::Step Planner::decide_step(DecideFrame& frame) {
  const Slot node = frame.node;
  if (frame.next_child) return deleted_folder(frame);
  const BaseRow& base = *nodes.base(node);
  if (!in.journal_nodes.empty() && in.journal_nodes.contains(base.node_id)) return D(D::Wait{});
  // A node that is not synchronised is handled as if the server had no row for it; its real row
  // only serves for the note below.
  const RemoteRow* remote = is_sync(node) ? nodes.remote(node) : nullptr;
  const auto item = local_item(node);
  if (remote != nullptr) {
    if (item) return both(node, *item);
    return deleted_locally(frame, base, *remote);
  }
  if (nodes.remote(node) != nullptr) note_unsyncable(base.node_id);
  if (item) return gone_from_server(node, *item);
  return forget(base.node_id);
}

// Falls back to the bare local name when the base path cannot be built, so the caller gets a path
// either way.
RelPath Planner::deletion_path(const BaseRow& base) {
  if (auto path = base_path(base.node_id)) return std::move(*path);
  return RelPath({base.local_name});
}

Planner::Step Planner::deleted_locally(DecideFrame& frame, const BaseRow& base,
                                       const RemoteRow& remote) {
  const Slot node = frame.node;
  const NodeId& id = base.node_id;
  const auto path = base_path(id);
  // What the scan could not see is not gone, and while a folder could not
  // be listed, what went out of sight may only have moved into it.
  if (in.scan.folder_unlisted || (path && in.scan.is_under_unreadable(*path))) {
    return D(D::Wait{});
  }

  // A folder above, missing locally too, that moved on the server: the
  // subtree comes down again at its new place.
  Slot up = nodes.remote_parent(node);
  for (std::size_t steps = 0; up != kNoSlot && steps < kMaxWalk; ++steps) {
    if (!is_sync(up) || local_item(up)) break;
    const BaseRow* up_base = nodes.base(up);
    const RemoteRow* up_remote = nodes.remote(up);
    if (up_base == nullptr || up_remote == nullptr) break;
    if (up_base->kind != protocol::NodeKind::kFolder) break;
    // With a/b/f.txt gone locally and a renamed on the server, the walk from f.txt passes the
    // unmoved b, reaches a and forgets f.txt instead of trashing it.
    if (remote_moved(*up_base, *up_remote)) return forget(id);
    up = nodes.remote_parent(up);
  }

  const std::string path_text = path ? path->as_string() : std::string();
  if (!in.can_write) {
    // Only the top of a missing subtree is reported, so deleting a folder with a hundred files
    // gives one note here, not a hundred and one.
    if (missing_top(node) == node) note_read_only(path_text, protocol::ReadOnlyReason::kPermission);
    return forget(id);
  }
  // Without write permission eff_ro would answer kPermission too, for each node, so the check
  // above has to come first to keep to a single note.
  if (const auto reason = eff_ro(node)) {
    note_read_only(path_text, *reason);
    return forget(id);
  }
  RelPath local = deletion_path(base);
  if (!in.can_delete) {
    if (missing_top(node) == node) {
      notes.push_back(Note::Restricted{local.as_string(), events::RestrictedAction::kDelete});
    }
    return forget(id);
  }
  if (remote_moved(base, remote)) return forget(id);
  if (base.kind == protocol::NodeKind::kFile) {
    // The server's content changed while the local copy went.
    if (remote.sha256 != base.sha256) return forget(id);
    if (cross_wait(node)) return cross_held(node, local);
    return Action(Action::RemoteTrash{.node = id, .if_match = remote.revision, .path = local});
  }
  // Records that the checks are done, so that a resumed frame goes straight to its children.
  frame.next_child = 0;
  return deleted_folder(frame);
}

// A folder deleted locally goes to the server's trash only as a whole, and
// only while the server holds exactly what base knew inside it.
Planner::Step Planner::deleted_folder(DecideFrame& frame) {
  const Slot node = frame.node;
  const BaseRow& base = *nodes.base(node);
  const auto children = nodes.remote_children().of(node);
  // The index is a reference into the frame: returning NeedFirst leaves it on the same child,
  // which is looked at again once its decision is known.
  for (std::size_t& i = *frame.next_child; i < children.size(); ++i) {
    const Slot child = children[i];
    // A child that is new on the server, came from another folder or was renamed there keeps the
    // whole folder from the trash.
    const BaseRow* child_base = nodes.base(child);
    if (child_base == nullptr || nodes.base_parent(child) != node ||
        nodes.remote(child)->name != child_base->name) {
      return forget(base.node_id);
    }
    const Decision& decided = memo[child];
    switch (decided.kind) {
      case Decided::kNot:
        return NeedFirst{child};
      case Decided::kSkip:
        return forget(base.node_id);
      case Decided::kWait:
        // The loop goes on after a waiting or held child, because a later child may still lead to
        // forget, which outranks both.
        frame.child_waiting = true;
        break;
      case Decided::kHold:
        frame.child_held = true;
        break;
      case Decided::kAct: {
        const Action& action = decided_actions[decided.action];
        // A child about to be moved on the server makes the folder wait; any other action but a
        // trash means that the folder cannot go as a whole.
        if (action.is<Action::RemoteMove>()) {
          frame.child_waiting = true;
        } else if (!action.is<Action::RemoteTrash>()) {
          return forget(base.node_id);
        }
        break;
      }
    }
  }
  // Wait outranks Hold: with one child waiting and another held, the folder waits and no cross
  // note is added.
  if (frame.child_waiting) return D(D::Wait{});
  RelPath local = deletion_path(base);
  if (frame.child_held || cross_wait(node)) return cross_held(node, local);
  return Action(Action::RemoteTrash{
      .node = base.node_id, .if_match = nodes.remote(node)->revision, .path = std::move(local)});
}

Slot Planner::missing_top(Slot node) const {
  Slot top = node;
  for (std::size_t steps = 0; steps < kMaxWalk; ++steps) {
    if (nodes.base(top) == nullptr) break;
    const Slot parent = nodes.base_parent(top);
    if (parent == root || local_item(parent)) break;
    const BaseRow* parent_base = nodes.base(parent);
    if (parent_base == nullptr || parent_base->kind != protocol::NodeKind::kFolder) break;
    top = parent;
  }
  return top;
}

// The answer belongs to the whole missing subtree and is stored under its top, so one matching
// file holds every node that shares this top.
bool Planner::cross_wait(Slot node) {
  if (!in.cross_hold) return false;
  const Slot top = missing_top(node);
  if (const auto known = cross_memo.find(top); known != cross_memo.end()) return known->second;
  bool answer = false;
  std::vector<Slot> stack{top};
  // The walk examines at most kMaxCrossWalk nodes, and the answer stays false if none of them
  // matched.
  for (std::size_t examined = 0; !stack.empty() && examined < kMaxCrossWalk; ++examined) {
    const Slot current = stack.back();
    stack.pop_back();
    const BaseRow* base = nodes.base(current);
    // Only files absent from the scan are asked about, by the name, size and time in their base
    // row, since the file itself can no longer be read there.
    if (base != nullptr && base->kind == protocol::NodeKind::kFile && !local_item(current) &&
        in.cross_hold(
            perimeter::LocalFileKey::from_ns(base->local_name, base->size, base->mtime_ns))) {
      answer = true;
      break;
    }
    const auto children = nodes.base_children().of(current);
    stack.insert(stack.end(), children.begin(), children.end());
  }
  cross_memo.emplace(top, answer);
  return answer;
}

D Planner::cross_held(Slot node, const RelPath& path) {
  // Each node below the top gets Hold as well, but only the top leaves a note.
  if (missing_top(node) == node) {
    notes.push_back(Note::CrossWait{nodes.id(node), path.as_string()});
  }
  return D(D::Hold{});
}

}  // namespace corvessa::engine::plan
