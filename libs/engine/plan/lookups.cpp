/*
 * Answers questions about one node or scan item from the node table, the scan and the plan input.
 * Nodes are addressed by slot, and the overloads taking an id look the slot up first. Walks up the
 * parents collect a chain in a vector instead of recursing, and several results are memoised for
 * the planner's lifetime: read-only answers, base paths, targets of new folders and hashes. Local
 * hashes come from the cheapest source first, and the file is read only when no recorded or
 * earlier result serves.
 */
#include <ranges>
#include <utility>
#include <vector>

#include "engine/plan/match.h"
#include "engine/plan/planner.h"

// The lookups every decision shares.
namespace corvessa::engine::plan {

using model::BaseRow;
using model::RemoteRow;
using platform::FsKind;
using platform::RelPath;
using protocol::ContentHash;
using protocol::NodeId;
using protocol::ReadOnlyReason;

// A table supplied with the input is taken over by move, so the caller must not rely on its
// contents afterwards. root is looked up in nodes, which therefore has to be declared before it,
// and the root must be in the table.
Planner::Planner(const PlanInput& input)
    : in(input),
      nodes(input.nodes != nullptr ? std::move(*input.nodes)
                                   : NodeTable(input.base, input.remote, input.root)),
      root(*nodes.find(input.root)) {}

// The root itself is not counted as synchronised, nor is a slot beyond the end of vis.
bool Planner::is_sync(Slot node) const {
  return node != root && node < vis.size() && vis[node] == VisState::kSync;
}

bool Planner::is_sync(const NodeId& node) const {
  const auto slot = nodes.find(node);
  return slot && is_sync(*slot);
}

const RemoteRow* Planner::sync_remote(const NodeId& node) const {
  const auto slot = nodes.find(node);
  return slot && is_sync(*slot) ? nodes.remote(*slot) : nullptr;
}

std::optional<std::size_t> Planner::local_item(Slot node) const {
  if (node_item[node] == kNoItem) return std::nullopt;
  return node_item[node];
}

std::optional<ReadOnlyReason> Planner::eff_ro(const NodeId& node) {
  if (!in.can_write) return ReadOnlyReason::kPermission;
  const auto slot = nodes.find(node);
  if (!slot) return std::nullopt;
  return eff_ro(*slot);
}

std::optional<ReadOnlyReason> Planner::eff_ro(Slot node) {
  if (!in.can_write) return ReadOnlyReason::kPermission;
  if (!any_read_only) return std::nullopt;
  // Up the remote parents to the first answer known. An answer is kept as
  // the number of nodes a walk from that node examines up to the read-only
  // one, so that a node further down still gives up at the same step limit.
  std::vector<Slot> chain;
  std::uint32_t steps = 0;
  ReadOnlyReason reason{};
  // If B lies in A and A in the read-only R, asking for B collects B, A, R and stores 3, 2 and 1
  // steps. A later question for a child of B finds 3, adds its own node and gets 4.
  for (Slot current = node; chain.size() < kMaxWalk;) {
    if (const auto known = ro_memo.find(current); known != ro_memo.end()) {
      // Zero steps in the memo means that nothing read-only was found above, so the walk can end
      // with no answer.
      if (known->second.steps != 0) {
        steps = known->second.steps + static_cast<std::uint32_t>(chain.size());
        reason = known->second.reason;
      }
      break;
    }
    const RemoteRow* row = nodes.remote(current);
    if (row == nullptr) break;
    chain.push_back(current);
    if (row->read_only) {
      steps = static_cast<std::uint32_t>(chain.size());
      reason = *row->read_only;
      break;
    }
    current = nodes.remote_parent(current);
    if (current == kNoSlot) break;
  }
  // A walk cut short says nothing about the nodes above where it started.
  const bool cut_short = steps == 0 && chain.size() == kMaxWalk;
  // One step past the limit is stored for the starting node alone, so that nodes below it that
  // meet this entry also end above the limit and get no reason.
  if (cut_short) steps = kMaxWalk + 1;
  for (std::size_t i = 0; i < chain.size() && !(cut_short && i > 0); ++i) {
    ro_memo.emplace(chain[i],
                    ReadOnlyMemo{steps == 0 ? 0 : steps - static_cast<std::uint32_t>(i), reason});
  }
  if (steps == 0 || steps > kMaxWalk) return std::nullopt;
  return reason;
}

std::optional<RelPath> Planner::base_path(const NodeId& node) {
  return base_path_memo(in.base, node, in.root, path_memo);
}

// An existing folder answers with its scanned path, wherever it now lies. One known to base but
// missing locally has no place, and only a new synchronised folder gets a computed one.
std::optional<RelPath> Planner::local_dir_of(const NodeId& folder) {
  if (folder == in.root) return RelPath();
  const auto slot = nodes.find(folder);
  if (!slot) return std::nullopt;
  if (const auto item = local_item(*slot)) {
    const auto& local = in.scan.items[*item];
    if (local.meta.kind != FsKind::kDir) return std::nullopt;
    return local.path;
  }
  if (nodes.base(*slot) != nullptr || !is_sync(*slot)) return std::nullopt;
  return new_target(folder);
}

std::optional<RelPath> Planner::local_target(const RemoteRow& row) {
  if (!row.parent_id) return std::nullopt;
  auto dir = local_dir_of(*row.parent_id);
  if (!dir) return std::nullopt;
  return dir->join(row.name);
}

std::optional<RelPath> Planner::new_target(const NodeId& node) {
  // Up through new remote folders to the first folder whose place is known,
  // each node marked as none first so that a loop ends at its own mark.
  std::vector<const RemoteRow*> chain;
  std::optional<RelPath> dir;
  for (const NodeId* current = &node;;) {
    // The entry is created empty, which is the mark: meeting it again yields no directory and ends
    // the walk.
    const auto [memo, fresh] = target_memo.try_emplace(*current);
    if (!fresh) {
      dir = memo->second;
      break;
    }
    const auto slot = nodes.find(*current);
    const RemoteRow* row = slot ? nodes.remote(*slot) : nullptr;
    if (row == nullptr || !row->parent_id) break;
    chain.push_back(row);
    const Slot parent = nodes.remote_parent(*slot);
    // These are the cases local_dir_of answers without calling new_target, so the two functions
    // cannot recurse into each other without end.
    if (parent == root || local_item(parent) || nodes.base(parent) != nullptr || !is_sync(parent)) {
      dir = local_dir_of(*row->parent_id);
      break;
    }
    current = &*row->parent_id;
  }
  // For a new folder b in a new folder a under docs, the chain is b, a. Read backwards it stores
  // docs/a and then docs/a/b, so siblings asked for later start from a known place. Without a
  // directory each entry stays empty.
  for (const RemoteRow* row : std::views::reverse(chain)) {
    if (dir) dir = dir->join(row->name);
    target_memo[row->node_id] = dir;
  }
  return dir;
}

std::optional<std::size_t> Planner::parent_item(std::size_t item) const {
  const std::size_t parent = parent_items[item];
  if (parent == kNoItem) return std::nullopt;
  return parent;
}

// An item at the top level has the root as parent, the scan root itself has none, and a deeper
// item depends on the slot matched to its parent item.
Slot Planner::local_parent_slot(std::size_t item) const {
  const std::size_t depth = in.scan.items[item].path.components().size();
  if (depth == 0) return kNoSlot;
  if (depth == 1) return root;
  const auto parent = parent_item(item);
  return parent ? item_slot[*parent] : kNoSlot;
}

std::optional<NodeId> Planner::local_parent_node(std::size_t item) const {
  const Slot parent = local_parent_slot(item);
  if (parent == kNoSlot) return std::nullopt;
  return nodes.id(parent);
}

bool Planner::local_moved(const BaseRow& row, std::size_t item) const {
  const auto& components = in.scan.items[item].path.components();
  const std::string_view name = components.empty() ? std::string_view() : components.back();
  if (name != row.local_name) return true;
  const Slot parent = local_parent_slot(item);
  // A parent folder without a node gives no proof of a move, so only the name check above counts
  // then.
  if (parent == kNoSlot || nodes.id(parent) == row.parent_id) return false;
  // A different parent counts as a move only while the recorded one is the root or still in base.
  return row.parent_id == in.root || in.base.contains(row.parent_id);
}

// Looks up by path_key under in.rules, not by the raw text of the path.
std::optional<std::size_t> Planner::occupant(const RelPath& path) const {
  return in.scan.by_key().find(scan::path_key(in.rules, path));
}

bool Planner::under_held_dir(const RelPath& path) const {
  if (in.held.empty()) return false;
  const auto& components = path.components();
  // Tries the folders above the path, deepest first: for a/b/c it tests a/b and then a, but not
  // a/b/c itself.
  for (std::size_t n = components.size(); n-- > 1;) {
    if (in.held.contains(RelPath({components.begin(), components.begin() + n}).as_string())) {
      return true;
    }
  }
  return false;
}

// The text starts with a slash, as in /docs/a; the root and nodes not reached give an empty
// string.
std::string Planner::remote_path(Slot node) const {
  if (node == root || vis[node] == VisState::kUnseen) return std::string();
  // Every node the walk reached hangs below synchronised folders only.
  std::vector<const std::string*> names;
  for (Slot current = node; current != root && current != kNoSlot;
       current = nodes.remote_parent(current)) {
    names.push_back(&nodes.remote(current)->name);
  }
  std::string text;
  for (const std::string* name : std::views::reverse(names)) {
    text += '/';
    text += *name;
  }
  return text;
}

// The pointer leads into the base row, so it is valid only as long as that row.
const ContentHash* Planner::recorded_hash(std::size_t item, const BaseRow* base) const {
  const platform::FsMeta& meta = in.scan.items[item].meta;
  // An unchanged stat is trusted, except in the daily pass.
  if (base != nullptr && !in.daily && base->file_id == meta.file_id && base->size == meta.size &&
      base->mtime_ns == meta.mtime_ns && base->sha256) {
    return &*base->sha256;
  }
  return nullptr;
}

std::optional<ContentHash> Planner::local_hash(std::size_t item, const BaseRow* base) {
  if (const ContentHash* recorded = recorded_hash(item, base)) return *recorded;
  if (const auto cached = hash_cache.find(item); cached != hash_cache.end()) return cached->second;
  auto result = read_hash(item);
  // A failed read is cached as well, so the file is not read again and a locked file is noted
  // once.
  hash_cache.emplace(item, result);
  return result;
}

std::optional<ContentHash> Planner::read_hash(std::size_t item) {
  const scan::LocalItem& local = in.scan.items[item];
  std::optional<ContentHash> result;
  // take removes the result, so each one serves a single call; repeated questions are answered by
  // hash_cache in local_hash.
  auto ahead = hashed_ahead.take(item);
  if (!ahead && in.hashed_before != nullptr) ahead = in.hashed_before->take(item);
  auto hashed = ahead ? std::move(*ahead) : scan::hash_file(in.fs, local.path);
  if (hashed) {
    // A file whose metadata no longer equals the scan's changed in between, so its hash is dropped
    // and the caller gets none.
    if (hashed->meta == local.meta) result = std::move(hashed->hash);
  } else if (const auto* fs = hashed.error().get_if<scan::HashError::Fs>();
             fs != nullptr && fs->error.kind == platform::FsErrorKind::kLocked) {
    notes.push_back(Note::LocalLocked{local.path.as_string()});
  }
  return result;
}

}  // namespace corvessa::engine::plan
