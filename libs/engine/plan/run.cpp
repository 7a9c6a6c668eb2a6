/*
 * Carries out one planning pass and prepares the lookups over the local tree that such a pass
 * reads. Base nodes are decided first but pushed last: in between come the remote nodes without
 * base row, then the new local items, with new files at the very end of those. File contents are
 * hashed in three batches through hashed_ahead, each just before the decisions that need them.
 * Slots below base_count are nodes with a base row, and an item whose item_slot is kNoSlot belongs
 * to no node.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/plan/plan.h"
#include "engine/plan/planner.h"
#include "engine/plan/prefetch.h"

namespace corvessa::engine::plan {

void Planner::run() {
  // One fresh Decision per slot, remote-only nodes included, so nothing of an earlier pass is left
  // and a slot is a valid index.
  memo.assign(nodes.size(), Decision{});
  const Slot base_count = static_cast<Slot>(nodes.base_count());
  // New local items ask where synchronised nodes will be: that is gathered
  // while each node's rows are at hand.
  if (std::ranges::find(item_slot, kNoSlot) != item_slot.end()) expected_keys.emplace();
  hash_known_ahead();
  // The rows and items of later nodes are asked for in two steps: the
  // item's names can only be found once the item is read.
  for (Slot node = 0; node < base_count; ++node) {
    if (node + 2 * kAhead < base_count) prefetch_rows(node + 2 * kAhead);
    if (node + kAhead < base_count && node_item[node + kAhead] != kNoItem) {
      // Forming this address already reads the item, which prefetch_rows() asked for kAhead rounds
      // earlier. Nodes below 2 * kAhead had no such request and are merely slower to reach.
      prefetch(in.scan.items[node_item[node + kAhead]].path.components().data());
    }
    decide(node);
    if (expected_keys) expect_place(node);
  }

  // The remote nodes without base row follow the base nodes, in id order.
  for (Slot node = base_count; node < nodes.size(); ++node) {
    if (nodes.remote(node) == nullptr) continue;
    const protocol::NodeId& id = nodes.id(node);
    if (!is_sync(node)) {
      note_unsyncable(id);
      continue;
    }
    // Targets are gathered for all new remote nodes before the first is decided, since hashing and
    // adoption come between the two steps.
    new_remote.emplace_back(node, new_target(id));
  }
  hash_adopted_ahead();
  adopt_placed_files();
  for (const auto& [node, target] : new_remote) push(decide_new_remote(node, target));

  // New files are read for their hashes once every other new item is
  // decided, so that the reads do not break up the passes over memory.
  std::vector<NewFile> new_files;
  for (std::size_t item = 0; item < item_slot.size(); ++item) {
    if (item_slot[item] != kNoSlot) continue;
    auto decided = decide_new_local(item);
    if (auto* file = std::get_if<NewFile>(&decided)) {
      new_files.push_back(*file);
    } else {
      push(std::move(std::get<D>(decided)));
    }
  }
  std::vector<std::size_t> unread;
  for (const NewFile& file : new_files) {
    // A file goes on the list only if neither the cache nor an earlier read has its hash, so no
    // content is read twice.
    if (!hash_cache.contains(file.item) && !read_before(file.item)) unread.push_back(file.item);
  }
  hashed_ahead.read(in.fs, in.scan, unread);
  for (const NewFile& file : new_files) push(upload_new_file(file));

  // The base nodes' decisions, in id order.
  for (Slot node = 0; node < base_count; ++node) push(decision_of(node));
  // Kept until the last push, so that decision_of() still finds the pass's state while the base
  // nodes are pushed.
  memo.clear();
  decided_actions.clear();
}

void Planner::hash_known_ahead() {
  std::vector<std::size_t> files;
  const Slot base_count = static_cast<Slot>(nodes.base_count());
  for (Slot node = 0; node < base_count; ++node) {
    const std::size_t item = node_item[node];
    const model::BaseRow* base = nodes.base(node);
    // The test for kNoItem has to come first, as it is no index into scan.items. What passes is a
    // file on both sides whose hash is neither recorded nor read yet.
    if (item == kNoItem || in.scan.items[item].meta.kind != platform::FsKind::kFile ||
        base->kind != protocol::NodeKind::kFile || recorded_hash(item, base) != nullptr ||
        read_before(item)) {
      continue;
    }
    files.push_back(item);
  }
  hashed_ahead.read(in.fs, in.scan, files);
}

void Planner::hash_adopted_ahead() {
  const auto& arriving = new_remote_places();
  if (arriving.empty() && in.placements.empty()) return;
  const auto is_file = [&](Slot node) {
    const model::RemoteRow* remote = nodes.remote(node);
    return nodes.base(node) == nullptr && remote != nullptr &&
           remote->kind == protocol::NodeKind::kFile;
  };
  std::vector<std::size_t> files;
  for (std::size_t item = 0; item < item_slot.size(); ++item) {
    const scan::LocalItem& local = in.scan.items[item];
    if (item_slot[item] != kNoSlot || local.meta.kind != platform::FsKind::kFile ||
        read_before(item)) {
      continue;
    }
    // Items that these decisions skip or wait for are not read.
    if (too_deep(local.path, false) || under_held_dir(local.path) ||
        in.journal_file_ids.contains(local.meta.file_id) ||
        in.journal_paths.contains(local.path.as_string())) {
      continue;
    }
    bool adopted_here = false;
    // A placement by file id is tried first. If it leads to a node that has a base row or is no
    // file, the item's path may still match an arriving node below.
    if (const auto placed = in.placements.find(local.meta.file_id); placed != in.placements.end()) {
      const auto node = nodes.find(placed->second);
      adopted_here = node && is_file(*node);
    }
    if (!adopted_here) {
      const auto node = arriving.find(in.rules, local.path);
      adopted_here = node && is_file(*node);
    }
    if (adopted_here) files.push_back(item);
  }
  hashed_ahead.read(in.fs, in.scan, files);
}

void Planner::prefetch_rows(Slot node) const {
  prefetch(nodes.base(node));
  if (const model::RemoteRow* remote = nodes.remote(node)) prefetch(remote);
  if (node_item[node] != kNoItem) prefetch(&in.scan.items[node_item[node]]);
}

void Planner::index_local_tree() {
  const auto& items = in.scan.items;
  parent_items.assign(items.size(), kNoItem);
  for (const auto& [folder, children] : in.scan.children) {
    // Items directly under the root keep kNoItem as their parent, as do those whose folder is not
    // found by path.
    if (folder.is_root()) continue;
    const auto parent = in.scan.by_path().find(folder);
    if (!parent) continue;
    for (const std::size_t child : children) parent_items[child] = *parent;
  }
  clash_memo.assign(items.size(), -1);
  for (std::size_t i = 0; i < items.size() && !any_new_local_folder; ++i) {
    any_new_local_folder = item_slot[i] == kNoSlot && items[i].meta.kind == platform::FsKind::kDir;
  }
  for (Slot node = 0; node < nodes.size() && !any_read_only; ++node) {
    const model::RemoteRow* row = nodes.remote(node);
    any_read_only = row != nullptr && row->read_only;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (item_slot[i] != kNoSlot) continue;
    const Slot parent = local_parent_slot(i);
    // Only folders with at least kKeyedChildren remote children get a query here; the visibility
    // walk answers it while it has the children's names at hand.
    if (parent != kNoSlot && nodes.remote_children().of(parent).size() >= kKeyedChildren) {
      new_name_clashes.add(parent, i,
                           key_hashes(in.rules, items[i].path.components().back(), in.fold_names));
    }
  }
  // Has to follow the last add() and precede the visibility walk, which probes the queries.
  new_name_clashes.index();
}

}  // namespace corvessa::engine::plan
