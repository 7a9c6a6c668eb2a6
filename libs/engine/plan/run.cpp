#include <utility>
#include <vector>

#include "engine/plan/planner.h"

namespace corvessa::engine::plan {

void Planner::run() {
  index_local_tree();
  memo.assign(nodes.size(), Decision{});
  const Slot base_count = static_cast<Slot>(nodes.base_count());
  for (Slot node = 0; node < base_count; ++node) decide(node);

  for (const auto& [id, row] : in.remote) {
    const Slot node = *nodes.find(id);
    if (nodes.base(node) != nullptr) continue;
    if (!is_sync(node)) {
      note_unsyncable(id);
      continue;
    }
    new_remote.emplace_back(node, new_target(id));
  }
  adopt_placed_files();
  for (const auto& [node, target] : new_remote) push(decide_new_remote(node, target));

  for (std::size_t item = 0; item < item_node.size(); ++item) {
    if (!item_node[item]) push(decide_new_local(item));
  }

  // The base nodes' decisions, in id order.
  for (Slot node = 0; node < base_count; ++node) push(decision_of(node));
  memo.clear();
  decided_actions.clear();
}

void Planner::index_local_tree() {
  const auto& items = in.scan.items;
  parent_items.assign(items.size(), kNoItem);
  for (const auto& [folder, children] : in.scan.children) {
    if (folder.is_root()) continue;
    const auto parent = in.scan.by_path().find(folder);
    if (!parent) continue;
    for (const std::size_t child : children) parent_items[child] = *parent;
  }
  clash_memo.assign(items.size(), -1);
  for (std::size_t i = 0; i < items.size() && !any_new_local_folder; ++i) {
    any_new_local_folder = !item_node[i] && items[i].meta.kind == platform::FsKind::kDir;
  }
  for (const auto& [node, row] : in.remote) {
    if (row.read_only) {
      any_read_only = true;
      break;
    }
  }
}

}  // namespace corvessa::engine::plan
