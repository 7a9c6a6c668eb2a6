/*
 * Decides the one next step for a node that has a base row, a remote row and a scanned item. The
 * three are first boiled down to a set of facts, and the rules then run in a fixed order: position
 * comes before content, and a move on the server before a local one. A rule returns either an
 * action or a wait or skip, and may add notes on the way. Since one call gives one decision, a
 * file that was both moved and edited has its move settled first and its content compared once its
 * position agrees.
 */
#include <string>
#include <unordered_set>
#include <utility>

#include "engine/naming.h"
#include "engine/plan/move_name.h"
#include "engine/plan/planner.h"
#include "protocol/names.h"

// A node known before that is on the server and on disk now: moves on
// either side, renames, and the content of files.
namespace corvessa::engine::plan {

using model::BaseRow;
using model::RemoteRow;
using platform::RelPath;
using protocol::ContentHash;
using protocol::NodeId;

namespace {

// Returns a reference, so a path without components needs a string that outlives the call; the
// static empty one serves for that.
const std::string& last_name(const RelPath& path) {
  static const std::string kNone;
  return path.components().empty() ? kNone : path.components().back();
}

}  // namespace

// The facts every rule below reads.
struct Planner::BothFacts {
  // The reference members point at the rows and the scanned path, so these facts are only good
  // while those stay in place.
  Slot slot;
  const BaseRow& base;
  const RemoteRow& remote;
  std::size_t item;
  const RelPath& path;
  const std::string& name;
  std::optional<protocol::ReadOnlyReason> read_only;
  bool remote_moved;
  std::optional<RelPath> deep;
  // kNoSlot when the item's folder has no node.
  Slot local_parent;
  bool local_moved;
  // The server cannot take the item where it now lies: it is writable and unmoved on the server,
  // but its place is too deep or lies under a folder whose name clashes there.
  bool blocked;
  bool is_folder;

  const NodeId& node() const { return base.node_id; }
  const NodeId& remote_parent(const NodeId& root) const {
    return remote.parent_id ? *remote.parent_id : root;
  }
};

// The order of the checks matters. Refused local moves are undone before anything is sent, blocked
// items stop before the move rules, and a leftover temporary name is resolved before the name
// comparisons, which would otherwise take it for a rename by the user.
D Planner::both(Slot node, std::size_t item) {
  const BaseRow& base = *nodes.base(node);
  const RemoteRow& remote = *nodes.remote(node);
  const Slot base_parent = nodes.base_parent(node);
  const RelPath& path = in.scan.items[item].path;
  const bool is_folder = base.kind == protocol::NodeKind::kFolder;
  const auto read_only = eff_ro(node);
  // A remote row without a parent counts as moved; its parent is then taken to be the root.
  const bool remote_moved =
      !remote.parent_id || *remote.parent_id != base.parent_id || remote.name != base.name;
  auto deep = too_deep(path, is_folder);
  const Slot local_parent = local_parent_slot(item);
  const std::string& name = last_name(path);
  // Compared with the recorded local name, not the server's, so a file that is stored locally
  // under a different name is not taken for renamed.
  const bool local_moved = local_parent != base_parent || name != base.local_name;
  const bool blocked = !read_only && !remote_moved && (deep || under_server_name_clash(item));
  const BothFacts f{node,      base,         remote,          item,         path,        name,
                    read_only, remote_moved, std::move(deep), local_parent, local_moved, blocked,
                    is_folder};
  const bool may_relocate = in.can_move && in.can_delete;

  // Nothing moved here and relocating is not permitted, so the item waits without adding a note on
  // this path.
  if (f.blocked && !f.local_moved && !may_relocate) return D(D::Wait{});

  if (!f.read_only && f.local_moved && !f.remote_moved && !is_move_name(f.name)) {
    const bool cross_folder = f.local_parent != base_parent;
    const auto memo_entry = in.move_denied.find(base.node_id);
    const std::optional<MoveDenied> denied =
        memo_entry == in.move_denied.end() ? std::nullopt : std::optional(memo_entry->second);
    if (cross_folder && !in.can_move) return revert(f, /*restricted=*/true);
    // A refusal for other folders still lets a rename within the same folder through: with
    // kOtherFolder and `cross_folder` false the move is allowed. Under any other recorded refusal
    // both kinds are reverted.
    const bool allowed = !denied || (*denied == MoveDenied::kOtherFolder && !cross_folder);
    const bool by_role = denied == MoveDenied::kByRole;
    if (f.blocked) {
      // A blocked item keeps its local move only if that move is allowed and both the move and
      // delete rights are there; otherwise it goes back to its base place.
      if (!(allowed && may_relocate)) return revert(f, !may_relocate || by_role);
    } else if (!allowed) {
      return revert(f, by_role);
    }
  }

  if (!f.read_only && f.deep && !f.remote_moved) {
    notes.push_back(Note::TooDeep{f.deep->as_string()});
  }
  // The server cannot follow the local copy there: its copy stays where it
  // is, and the item waits with its note until the local copy moves again.
  if (f.blocked) return D(D::Wait{});

  if (is_move_name(f.name)) {
    // A two-step move interrupted earlier.
    auto target = local_target(remote);
    if (!target) return D(D::Wait{});
    return Action(Action::LocalMove{.node = base.node_id,
                                    .from = path,
                                    .to = std::move(*target),
                                    .new_parent = f.remote_parent(in.root),
                                    .new_name = remote.name});
  }
  if (f.remote_moved) return follow_remote_move(f);
  if (f.local_moved) return follow_local_move(f);
  // The recorded server name and local name differ although neither side moved. That is left alone
  // when both names count as equal, locally or on the server, unless the server still has a
  // temporary move name, which is replaced in either case.
  if (base.name != base.local_name) {
    const bool same_name = in.rules.name_key(base.name) == in.rules.name_key(base.local_name) ||
                           protocol::same_on_server(base.name, base.local_name);
    if (is_move_name(base.name) || !same_name) return align_server_name(f);
  }
  return content(f);
}

// Undoes a local move that may not be sent. If a different item has taken the old place, the base
// row is forgotten instead, so that item is not overwritten. `restricted` adds a note, with an
// empty path when the base place cannot be worked out.
D Planner::revert(const BothFacts& f, bool restricted) {
  const auto back = base_path(f.node());
  if (restricted) {
    notes.push_back(Note::Restricted{back ? back->as_string() : std::string(),
                                     events::RestrictedAction::kMove});
  }
  if (!back) return D(D::Wait{});
  if (const auto there = occupant(*back); there && *there != f.item) {
    return Action(Action::ForgetBase{.node = f.node()});
  }
  return move_back(f, *back);
}

// Parent and name come from the base row: the server was not asked to move anything, so the
// recorded position stays as it was.
D Planner::move_back(const BothFacts& f, const RelPath& back) {
  return Action(Action::LocalMove{.node = f.node(),
                                  .from = f.path,
                                  .to = back,
                                  .new_parent = f.base.parent_id,
                                  .new_name = f.base.name});
}

// Each check rules out a case the later ones rely on not having: read-only items go back, then the
// destination folder must have a node and must not lie inside the moved item, then the name must
// be acceptable, and only then are the siblings searched for a clash.
D Planner::follow_local_move(const BothFacts& f) {
  if (f.read_only) {
    note_read_only(f.path.as_string(), *f.read_only);
    const auto back = base_path(f.node());
    if (!back) return D(D::Wait{});
    return move_back(f, *back);
  }
  // The destination of the move is the item's present folder, which the server cannot be pointed
  // to before it has a node.
  if (f.local_parent == kNoSlot) return D(D::Wait{});
  const Slot parent = f.local_parent;
  if (parent == f.slot || remote_within(parent, f.slot)) {
    // Into its own subtree: the server cannot follow.
    const auto back = base_path(f.node());
    if (!back) return D(D::Wait{});
    // The old place is taken by another item, so moving back must wait until it is free.
    if (const auto there = occupant(*back); there && *there != f.item) return D(D::Wait{});
    return move_back(f, *back);
  }
  if (refused_name(f.name, f.path)) return D(D::Skip{});
  // The server refused this move already; it is not sent again from here.
  if (!in.held.empty() && in.held.contains(f.path.as_string())) return D(D::Skip{});
  // The node itself is passed as the one to ignore; otherwise a rename that changes only letter
  // case could clash with its own old name.
  const auto clash = remote_clash(parent, f.name, f.slot);
  if (!clash) {
    // Moving the folder on the server would carry synchronised subfolders below the depth limit,
    // so it waits as a whole.
    if (f.is_folder && has_deep_synced_descendant(f.path)) return D(D::Wait{});
    return Action(Action::RemoteMove{
        .node = f.node(), .if_match = f.remote.revision, .from = f.path, .new_name = f.name});
  }
  // Say nodes A and B swap the names "x" and "y". A now wants "y", which B still holds on the
  // server but is about to leave. A is therefore sent to its temporary name in its old folder,
  // which frees "x" for B; once B has left "y", A can take it.
  if (moves_away_remotely(*clash)) {
    // A swap of names: out of the way first, under the temporary name.
    if (is_move_name(f.name)) return D(D::Wait{});
    return Action(Action::RemoteMove{.node = f.node(),
                                     .if_match = f.remote.revision,
                                     .from = f.path,
                                     .new_name = move_name(f.node()),
                                     .new_parent = f.base.parent_id});
  }
  return aside(f);
}

// Gives the server item the name recorded for the local one. If a sibling holds that name, the
// node waits when the sibling is about to leave it, and otherwise the local item is set aside.
D Planner::align_server_name(const BothFacts& f) {
  if (f.read_only) return D(D::Skip{});
  const std::string& wanted = f.base.local_name;
  if (refused_name(wanted, f.path)) return D(D::Skip{});
  const auto clash = remote_clash(nodes.base_parent(f.slot), wanted, f.slot);
  if (!clash) {
    return Action(Action::RemoteMove{
        .node = f.node(), .if_match = f.remote.revision, .from = f.path, .new_name = wanted});
  }
  if (moves_away_remotely(*clash)) return D(D::Wait{});
  return aside(f);
}

// Renames only the local item, to a free conflict-copy name; the recorded parent and name stay
// those of the base row because nothing moves on the server.
D Planner::aside(const BothFacts& f) {
  return Action(Action::LocalMove{.node = f.node(),
                                  .from = f.path,
                                  .to = conflict_path_for(f.path, f.is_folder),
                                  .new_parent = f.base.parent_id,
                                  .new_name = f.base.name});
}

// True means the name is refused and the note is already added, so a caller only has to return.
bool Planner::refused_name(std::string_view name, const RelPath& path) {
  if (protocol::server_accepts_name(name)) return false;
  notes.push_back(Note::NameRefused{path.as_string()});
  return true;
}

D Planner::follow_remote_move(const BothFacts& f) {
  auto target = local_target(f.remote);
  if (!target) return D(D::Wait{});
  const NodeId& parent = f.remote_parent(in.root);
  const scan::PathKey target_key = scan::path_key(in.rules, *target);
  const scan::PathKey own_key = scan::path_key(in.rules, f.path);
  // Under the local naming rules both paths are the same place, for example when the server
  // changed only letter case and the rules ignore it. The disk is left alone, and the record takes
  // the server's new name beside the local name as it stands.
  if (target_key == own_key) {
    return Action(Action::RebasePosition{
        .node = f.node(), .parent = parent, .name = f.remote.name, .local_name = f.name});
  }
  // A strict prefix means the target lies inside the item itself, as when "a" should move to
  // "a/b". Such a move cannot be made in one step, so the item first takes a temporary name beside
  // its old place, and the temporary-name rule in `both` moves it on from there.
  const bool into_itself = own_key.size() < target_key.size() &&
                           std::equal(own_key.begin(), own_key.end(), target_key.begin());
  // Into its own subtree: out of its own way first.
  RelPath to = into_itself ? f.path.with_name(move_name(f.node())) : std::move(*target);
  return Action(Action::LocalMove{.node = f.node(),
                                  .from = f.path,
                                  .to = std::move(to),
                                  .new_parent = parent,
                                  .new_name = f.remote.name});
}

// Compares three hashes: the base's, the local file's and the server's. With base h1, local h2 and
// remote h1 the edit is uploaded; with h1, h1, h2 the server's version is fetched; with h1, h2, h2
// both sides agree and only the record changes; with h1, h2, h3 the local file becomes a conflict
// copy.
D Planner::content(const BothFacts& f) {
  const BaseRow& base = f.base;
  const RemoteRow& remote = f.remote;
  if (f.is_folder) {
    if (base.revision != remote.revision) {
      return Action(Action::UpdateBase{.node = f.node(), .idx = f.item});
    }
    return D(D::Skip{});
  }
  // Most files keep their stat: their recorded hash is not copied.
  std::optional<ContentHash> read;
  // `hash` points either at the recorded hash or into `read`, so `read` has to live as long as
  // `hash` is used.
  const ContentHash* hash = recorded_hash(f.item, &base);
  if (hash == nullptr) {
    read = local_hash(f.item, &base);
    if (!read) return D(D::Wait{});
    hash = &*read;
  }
  // Without a base hash the local file is never taken for unchanged, whereas two missing hashes do
  // make the remote side count as unchanged.
  const bool local_same = base.sha256 && *hash == *base.sha256;
  const bool remote_same = remote.sha256 == base.sha256;
  if (local_same && remote_same) return unchanged(f, *hash);
  if (local_same) return remote_update(f, *hash);
  if (remote_same) return local_update(f, *hash);
  if (remote.sha256 == *hash) {
    return Action(Action::UpdateBase{.node = f.node(), .idx = f.item, .hash = *hash});
  }
  return Action(Action::ConflictCopy{.node = f.node(), .path = f.path});
}

// The read-only flag is put right before the base row is refreshed; if both differ, this call
// returns the flag change alone.
D Planner::unchanged(const BothFacts& f, const ContentHash& hash) {
  if (f.remote.status == protocol::AvailabilityStatus::kRejected) {
    notes.push_back(Note::ServerRejected{f.path.as_string()});
  }
  const bool read_only = f.read_only.has_value();
  if (read_only != in.scan.items[f.item].meta.readonly) {
    return Action(Action::SetReadonly{.path = f.path, .readonly = read_only});
  }
  if (f.base.revision != f.remote.revision || f.base.status != f.remote.status) {
    return Action(Action::UpdateBase{.node = f.node(), .idx = f.item, .hash = hash});
  }
  return D(D::Skip{});
}

D Planner::remote_update(const BothFacts& f, const ContentHash& hash) {
  // No node is passed, so a hold made for "read_only" never matches here; other holds stop the
  // download as long as the local hash is the held one.
  if (held_matches(f.path, hash, std::nullopt)) return D(D::Skip{});
  using protocol::AvailabilityStatus;
  switch (f.remote.status) {
    case AvailabilityStatus::kAvailable:
      if (!f.remote.sha256) {
        notes.push_back(Note::Unavailable{f.path.as_string()});
        return D(D::Skip{});
      }
      // `replace` is the base hash, which the local file was just found to have, so an edit made
      // after the scan can be told apart before the file is replaced.
      return Action(Action::Download{.node = f.node(),
                                     .path = f.path,
                                     .replace = f.base.sha256,
                                     .readonly = f.read_only.has_value()});
    case AvailabilityStatus::kScanning:
      ++scanning;
      notes.push_back(Note::ServerScanning{f.path.as_string()});
      return D(D::Skip{});
    case AvailabilityStatus::kRejected:
      notes.push_back(Note::ServerRejected{f.path.as_string()});
      return D(D::Skip{});
  }
  return D(D::Skip{});
}

// The upload is tied to the remote row's revision rather than the base's: the content still
// matches the base, but the revision may have moved on for another reason.
D Planner::local_update(const BothFacts& f, ContentHash hash) {
  if (f.read_only) {
    // The edit becomes a conflict copy; with the base row gone the server's
    // version comes back as a new item.
    note_read_only(f.path.as_string(), *f.read_only);
    return Action(Action::ConflictCopy{.node = f.node(), .path = f.path, .readonly = *f.read_only});
  }
  const std::optional<NodeId> parent =
      f.local_parent == kNoSlot ? std::nullopt : std::optional(nodes.id(f.local_parent));
  if (held_matches(f.path, hash, parent)) return D(D::Skip{});
  return Action(Action::Upload{.path = f.path,
                               .overwrite = Overwrite{f.node(), f.remote.revision},
                               .hash = std::move(hash),
                               .meta = in.scan.items[f.item].meta});
}

// Picks a name free both on disk and among the folder's server children, so that the copy does not
// clash again when it is uploaded. If the folder is not in the scan or has no node, only the disk
// is checked.
RelPath Planner::conflict_path_for(const RelPath& path, bool is_folder) {
  Slot parent = kNoSlot;
  if (path.components().size() <= 1) {
    parent = root;
  } else if (const auto item = in.scan.by_path().find(*path.parent())) {
    parent = item_slot[*item];
  }
  std::unordered_set<std::string> taken_server;
  if (parent != kNoSlot) {
    for (const Slot child : nodes.remote_children().of(parent)) {
      taken_server.insert(protocol::collation_key(nodes.remote(child)->name, in.fold_names));
    }
  }
  const auto taken = [&](const RelPath& candidate) {
    return occupant(candidate).has_value() ||
           taken_server.contains(protocol::collation_key(last_name(candidate), in.fold_names));
  };
  return naming::conflict_copy_path(in.rules, in.conflict_label, root_len, path, is_folder,
                                    in.device_name, static_cast<std::int64_t>(in.now_s), taken);
}

// A node counts as lying within itself. The walk is capped at kMaxWalk steps, so a loop in the
// parent links ends in false instead of running on.
bool Planner::remote_within(Slot node, Slot ancestor) const {
  Slot current = node;
  for (std::size_t examined = 0; examined < kMaxWalk; ++examined) {
    if (current == ancestor) return true;
    if (nodes.remote(current) == nullptr) return false;
    current = nodes.remote_parent(current);
    if (current == kNoSlot) return false;
  }
  return false;
}

bool Planner::has_deep_synced_descendant(const RelPath& path) const {
  // Everything below a path follows it in path order.
  const scan::PathIndex by_path = in.scan.by_path();
  for (auto below = by_path.upper_bound(path);
       below != by_path.end() && path.is_ancestor_of((*below).first); ++below) {
    const auto [below_path, item] = *below;
    // Files are passed over, and so are folders without a node, which the server does not hold
    // yet.
    if (in.scan.items[item].meta.kind == platform::FsKind::kDir && item_slot[item] != kNoSlot &&
        too_deep(below_path, true)) {
      return true;
    }
  }
  return false;
}

}  // namespace corvessa::engine::plan
