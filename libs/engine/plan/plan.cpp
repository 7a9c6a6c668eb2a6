/*
 * Runs a planning pass from input to sorted output. plan() ties scanned items to base rows, groups
 * the unmatched ones by folder and name key, works out visibility and lets the Planner decide,
 * with all steps sharing that one Planner. The order is fixed, because the later steps read the
 * links and indexes the earlier ones fill. Two smaller functions stand beside it: one builds a
 * path's key under server naming, the other lists the local files that have no match yet.
 */
#include "engine/plan/plan.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/plan/move_name.h"
#include "engine/plan/name_hash.h"
#include "engine/plan/planner.h"
#include "protocol/names.h"

namespace corvessa::engine::plan {
namespace {

// Base nodes have the slots of their positions in the base map.
void index_matches(Planner& p, const std::vector<std::size_t>& positions) {
  const auto& items = p.in.scan.items;
  // The two arrays are inverses: one gives an item's slot, the other a slot's item. Both start out
  // as "none", so unmatched items and nodes without a local item need no further step.
  p.item_slot.assign(items.size(), kNoSlot);
  p.node_item.assign(p.nodes.size(), Planner::kNoItem);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (positions[i] == kNoMatch) continue;
    const Slot slot = static_cast<Slot>(positions[i]);
    p.item_slot[i] = slot;
    p.node_item[slot] = i;
  }
}

// One entry per scanned item, in scan order, empty where nothing matched. The ids are copied,
// since the node table only borrows them and ends with the pass.
std::vector<std::optional<protocol::NodeId>> matched_nodes(const Planner& p) {
  std::vector<std::optional<protocol::NodeId>> nodes(p.item_slot.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (p.item_slot[i] != kNoSlot) nodes[i] = p.nodes.id(p.item_slot[i]);
  }
  return nodes;
}

// Whether two unmatched items might share a folder and a server name key:
// the hashes of equal keys agree, so when no two hashes meet no two keys do.
bool may_share_sibling_keys(const Planner& p) {
  const auto& items = p.in.scan.items;
  std::vector<std::uint64_t> hashes;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& components = items[i].path.components();
    // The item at the root of the scan has no components, hence no name or parent to compare.
    if (p.item_slot[i] != kNoSlot || components.empty()) continue;
    // The parent's path text, as the index keys it, and the name's key.
    const std::uint64_t parent = joined_hash(components, components.size() - 1);
    hashes.push_back(parent * 0x9e3779b97f4a7c15ULL ^
                     server_key_hash(components.back(), p.in.fold_names));
  }
  // Sorting brings equal hashes together, which adjacent_find depends on. A chance collision only
  // costs building the full index; it cannot make two names clash.
  std::ranges::sort(hashes);
  return std::ranges::adjacent_find(hashes) != hashes.end();
}

void index_unmatched_siblings(Planner& p) {
  // Usually each new item's key is its own: then no key text is built.
  if (!may_share_sibling_keys(p)) return;
  const auto& items = p.in.scan.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (p.item_slot[i] != kNoSlot) continue;
    const auto& path = items[i].path;
    const auto parent = path.parent();
    if (!parent) continue;
    p.sibling_index[{parent->as_string(),
                     protocol::collation_key(path.components().back(), p.in.fold_names)}]
        .push_back(i);
  }
  for (auto& [key, list] : p.sibling_index) {
    // A key with a single item has nothing to order and does not set the flag.
    if (list.size() < 2) continue;
    p.any_sibling_group = true;
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(list.size());
    // The path texts are built once here rather than at every comparison of the sort.
    for (const std::size_t i : list) keyed.emplace_back(items[i].path.as_string(), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Writes the items back in path order: a list {3, 7} becomes {7, 3} when item 7 has the
    // smaller path text.
    for (std::size_t k = 0; k < list.size(); ++k) list[k] = keyed[k].second;
  }
}

}  // namespace

PlanOutput plan(const PlanInput& input) {
  Planner p(input);
  p.root_len = input.fs.root_len();
  index_matches(
      p, match_positions(input.base, p.nodes.base_rows(), input.scan, input.rules, input.root));
  // Needs the links just stored, as it skips every matched item.
  index_unmatched_siblings(p);
  p.index_local_tree();
  visibility(p);
  p.run();

  // The planner's results are moved out, so it must not plan again. The matches are still read
  // from it afterwards, from the item slots and nodes, which are not moved.
  PlanOutput out{
      .actions = std::move(p.actions),
      .notes = std::move(p.notes),
      .waiting = p.waiting,
      .scanning = p.scanning,
      .moved = std::move(p.moved),
      .matched = matched_nodes(p),
  };
  sort_actions(out.actions);
  return out;
}

std::vector<std::string> server_path_key(const platform::PlatformRules& rules,
                                         const platform::RelPath& path) {
  std::vector<std::string> key;
  key.reserve(path.components().size() + 1);
  // Every key opens with this element, so the root's key is not empty and "docs/a.txt" gives three
  // elements.
  key.emplace_back(1, '\0');
  for (const auto& name : path.components()) {
    // The name is first brought to its server form and only then folded by the platform's rules,
    // so names that differ only before that step get the same key.
    key.push_back(rules.name_key(protocol::server_form(name)));
  }
  return key;
}

std::vector<perimeter::LocalFileKey> pending_new_files(const model::BaseMap& base,
                                                       const scan::LocalScan& scan,
                                                       const platform::PlatformRules& rules,
                                                       const protocol::NodeId& root) {
  const auto matches = match_items(base, scan, rules, root);
  std::vector<perimeter::LocalFileKey> files;
  for (std::size_t i = 0; i < scan.items.size(); ++i) {
    const auto& item = scan.items[i];
    // Matched items are already known, and only plain files are listed.
    if (matches[i] || item.meta.kind != platform::FsKind::kFile) continue;
    const auto& components = item.path.components();
    // A copy, because the scan is const and the name is moved into the key below.
    std::string name = components.empty() ? std::string() : components.back();
    if (is_move_name(name)) continue;
    files.push_back(
        perimeter::LocalFileKey::from_ns(std::move(name), item.meta.size, item.meta.mtime_ns));
  }
  return files;
}

}  // namespace corvessa::engine::plan
