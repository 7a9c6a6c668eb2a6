#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/plan/move_name.h"
#include "engine/plan/plan.h"
#include "engine/plan/planner.h"
#include "protocol/names.h"

// Local items no known node claims: files a download placed, items created
// on both sides, items standing where a synchronised node is going, and
// what is new to the server.
namespace corvessa::engine::plan {

using model::RemoteRow;
using platform::FsKind;
using platform::RelPath;
using protocol::ContentHash;

namespace {

const std::string& last_name(const RelPath& path) {
  static const std::string kNone;
  return path.components().empty() ? kNone : path.components().back();
}

// Component by component, so that "a/b" and "a" + "/b" agree.
bool same_parent(const RelPath& a, const RelPath& b) {
  const auto& x = a.components();
  const auto& y = b.components();
  return x.size() == y.size() && std::equal(x.begin(), x.end() - (x.empty() ? 0 : 1), y.begin());
}

}  // namespace

void Planner::adopt_placed_files() {
  if (in.placements.empty()) return;
  const auto& items = in.scan.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (item_slot[i] != kNoSlot || items[i].meta.kind != FsKind::kFile) continue;
    const auto placed = in.placements.find(items[i].meta.file_id);
    if (placed == in.placements.end()) continue;
    const auto node = nodes.find(placed->second);
    if (!node || nodes.base(*node) != nullptr || nodes.remote(*node) == nullptr) continue;
    if (nodes.remote(*node)->sha256 != local_hash(i, nullptr)) continue;
    // The first copy in scan order keeps the node.
    if (adopted.emplace(*node, i).second) adopted_items.emplace(i, *node);
  }
}

const ArrivingNodes& Planner::new_remote_places() {
  if (!new_remote_keys) {
    new_remote_keys.emplace();
    // Of nodes landing on one key the greatest id stays.
    for (const auto& [node, target] : new_remote) {
      if (target) new_remote_keys->add(in.rules, *target, node);
    }
  }
  return *new_remote_keys;
}

void Planner::expect_place(Slot node) {
  const RemoteRow* remote = nodes.remote(node);
  if (!is_sync(node) || remote == nullptr) return;
  const auto& items = in.scan.items;
  const auto item = local_item(node);
  // Most nodes sit in the folder their server parent is in: no target to
  // build for them.
  const Slot parent = nodes.remote_parent(node);
  if (item && parent != kNoSlot && local_parent_slot(*item) == parent &&
      protocol::same_on_server(last_name(items[*item].path), remote->name)) {
    return;
  }
  const auto target = local_target(*remote);
  if (!target) return;
  if (item && same_parent(items[*item].path, *target) &&
      protocol::same_on_server(last_name(items[*item].path), last_name(*target))) {
    return;
  }
  expected_keys->insert_or_assign(scan::path_key(in.rules, *target), node);
}

std::variant<D, Planner::NewFile> Planner::decide_new_local(std::size_t item) {
  const scan::LocalItem& local = in.scan.items[item];
  const RelPath& path = local.path;
  const std::string& name = last_name(path);
  const bool is_folder = local.meta.kind == FsKind::kDir;
  // Set aside under a conflict-copy name, to free the place.
  const auto copy = [&] {
    return D(Action(Action::ConflictCopy{.path = path, .is_dir = is_folder}));
  };

  // Left by a move that was cut short.
  if (is_move_name(name)) return copy();
  if (const auto deep = too_deep(path, is_folder)) {
    notes.push_back(Note::TooDeep{deep->as_string()});
    return D(D::Skip{});
  }
  if (under_held_dir(path) || under_server_name_clash(item)) return D(D::Skip{});
  // A journalled folder creation or upload of this very item is in flight.
  if ((!in.journal_paths.empty() && in.journal_paths.contains(path.as_string())) ||
      (!is_folder && in.journal_file_ids.contains(local.meta.file_id))) {
    return D(D::Wait{});
  }
  if (const auto placed = adopted_items.find(item); placed != adopted_items.end()) {
    return Action(Action::UpdateBase{
        .node = nodes.id(placed->second), .idx = item, .hash = local_hash(item, nullptr)});
  }

  if (const auto node = new_remote_places().find(in.rules, path)) {
    return new_on_both_sides(item, *node, copy());
  }
  if (const auto& expected = *expected_keys; !expected.empty()) {
    const scan::PathKey key = scan::path_key(in.rules, path);
    if (const auto found = expected.find(key); found != expected.end()) {
      return expected_here(item, found->second, key, copy());
    }
  }

  const Slot parent = local_parent_slot(item);
  if (!in.can_write) return parent == kNoSlot ? D(D::Skip{}) : copy();
  // The folder is gone from the server and is forgotten in this pass; it
  // goes up again first.
  if (parent != kNoSlot && parent != root && nodes.remote(parent) == nullptr) {
    return D(D::Wait{});
  }
  // A server item that this computer does not synchronise holds the name:
  // the new item steps aside rather than collide with it.
  bool hidden_clash = false;
  if (parent != kNoSlot) {
    if (const auto clash = new_item_clash(item)) {
      if (!is_sync(*clash)) {
        hidden_clash = true;
      } else if (moves_away_remotely(*clash)) {
        return free_server_name(*clash, path);
      } else {
        notes.push_back(Note::NameConflict{path.as_string()});
        return D(D::Skip{});
      }
    }
  }
  if (refused_name(name, path)) return D(D::Skip{});
  if (earlier_sibling_clashes(item)) {
    notes.push_back(Note::NameConflict{path.as_string()});
    return D(D::Skip{});
  }

  const std::optional<protocol::NodeId> parent_node =
      parent == kNoSlot ? std::nullopt : std::optional(nodes.id(parent));
  if (is_folder) {
    if (held_matches(path, std::nullopt, parent_node)) return D(D::Skip{});
    if (hidden_clash) return copy();
    return Action(Action::RemoteMkdir{.path = path});
  }
  return NewFile{.item = item, .hidden_clash = hidden_clash};
}

D Planner::upload_new_file(const NewFile& file) {
  const scan::LocalItem& local = in.scan.items[file.item];
  // Nothing asks for the hash after this, so a hash not yet read is not kept.
  const auto cached = hash_cache.find(file.item);
  auto hash = cached != hash_cache.end() ? cached->second : read_hash(file.item);
  if (!hash) return D(D::Wait{});
  if (held_matches(local.path, hash, local_parent_node(file.item))) return D(D::Skip{});
  if (file.hidden_clash) return D(Action(Action::ConflictCopy{.path = local.path}));
  return Action(Action::Upload{
      .path = local.path, .overwrite = std::nullopt, .hash = std::move(*hash), .meta = local.meta});
}

// The same place got a new item on each side: equal content is one item.
D Planner::new_on_both_sides(std::size_t item, Slot node, D copy) {
  const RemoteRow& remote = *nodes.remote(node);
  const bool local_folder = in.scan.items[item].meta.kind == FsKind::kDir;
  const bool remote_folder = remote.kind == protocol::NodeKind::kFolder;
  if (local_folder != remote_folder) return copy;
  if (local_folder) return Action(Action::UpdateBase{.node = nodes.id(node), .idx = item});
  auto hash = local_hash(item, nullptr);
  if (!hash) return D(D::Wait{});
  if (hash != remote.sha256) return copy;
  return Action(Action::UpdateBase{.node = nodes.id(node), .idx = item, .hash = std::move(hash)});
}

// A synchronised node will be where the new item stands.
D Planner::expected_here(std::size_t item, Slot node, const scan::PathKey& key, D copy) {
  const D decided = decide(node);
  if (const auto* act = std::get_if<D::Act>(&decided.variant())) {
    const auto* move = act->action.get_if<Action::LocalMove>();
    if (move != nullptr && scan::path_key(in.rules, move->to) == key) return copy;
    return D(D::Wait{});
  }
  if (!std::holds_alternative<D::Wait>(decided.variant())) return D(D::Wait{});
  return free_server_name(node, in.scan.items[item].path);
}

D Planner::free_server_name(Slot node, const RelPath& path) {
  const auto item = local_item(node);
  const model::BaseRow* base = nodes.base(node);
  const RemoteRow* remote = is_sync(node) ? nodes.remote(node) : nullptr;
  if (!item || base == nullptr || remote == nullptr) return D(D::Wait{});
  const RelPath& from = in.scan.items[*item].path;
  if (!path.is_ancestor_of(from) || is_move_name(remote->name)) return D(D::Wait{});
  return Action(Action::RemoteMove{.node = base->node_id,
                                   .if_match = remote->revision,
                                   .from = from,
                                   .new_name = move_name(base->node_id),
                                   .new_parent = base->parent_id});
}

// Of new siblings that are one name on the server, the first in path order
// goes up; the others are reported. Items kept back by a held row do not count.
bool Planner::earlier_sibling_clashes(std::size_t item) {
  // Usually no two new siblings share a name: then no key is built.
  if (!any_sibling_group) return false;
  const RelPath& path = in.scan.items[item].path;
  const auto parent = path.parent();
  if (!parent) return false;
  const auto siblings = sibling_index.find(
      SiblingKey{parent->as_string(), protocol::collation_key(last_name(path), in.fold_names)});
  if (siblings == sibling_index.end()) return false;
  for (const std::size_t sibling : siblings->second) {
    if (sibling == item) break;
    const scan::LocalItem& other = in.scan.items[sibling];
    if (under_held_dir(other.path) || !protocol::server_accepts_name(last_name(other.path))) {
      continue;
    }
    const bool folder = other.meta.kind == FsKind::kDir;
    std::optional<ContentHash> hash;
    // Only a held row can excuse a file, so only then is it read.
    if (!folder && in.held.contains(other.path.as_string())) hash = local_hash(sibling, nullptr);
    if ((folder || hash) && held_matches(other.path, hash, local_parent_node(sibling))) continue;
    return true;
  }
  return false;
}

}  // namespace corvessa::engine::plan
