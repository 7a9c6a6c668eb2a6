#include "engine/selective.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/unicode.h"

namespace corvessa::engine::selective {
namespace {

using model::BaseMap;
using model::RemoteMap;
using model::RemoteRow;
using protocol::NodeId;
using protocol::NodeKind;

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

struct Counters {
  std::uint64_t size = 0;
  std::uint64_t files = 0;
  std::uint64_t local_size = 0;
};

// How many names lie between the root and each node, the node's own
// included (the root itself: 0); none when the chain reaches a missing row, a
// row without parent or a cycle. Each node is resolved once, so a whole tree
// costs one pass however deep its chains are.
class ChainDepths {
 public:
  ChainDepths(const RemoteMap& remote, const NodeId& root_id)
      : remote_(remote), root_id_(root_id) {}

  // Whether `remote_path` finds a path to the node.
  bool reaches_root(const NodeId& node) {
    auto depth = of(node);
    return depth && *depth < kMaxDepth;
  }

 private:
  std::optional<std::size_t> of(const NodeId& node) {
    // Nodes met on this walk are marked broken until resolved, so meeting one
    // again (a cycle) ends the walk as broken.
    std::vector<const NodeId*> walked;
    std::optional<std::size_t> depth;
    for (const NodeId* current = &node;;) {
      if (*current == root_id_) {
        depth = 0;
        break;
      }
      auto row = remote_.find(*current);
      if (row == remote_.end()) break;
      if (auto known = memo_.find(&row->first); known != memo_.end()) {
        depth = known->second;
        break;
      }
      memo_.emplace(&row->first, std::nullopt);
      walked.push_back(&row->first);
      if (!row->second.parent_id) break;
      current = &*row->second.parent_id;
    }
    for (auto key = walked.rbegin(); key != walked.rend(); ++key) {
      if (depth) ++*depth;
      memo_[*key] = depth;
    }
    return depth;
  }

  const RemoteMap& remote_;
  const NodeId& root_id_;
  // Keyed by the address of the mirror's key: each node has exactly one.
  std::unordered_map<const NodeId*, std::optional<std::size_t>> memo_;
};

std::uint64_t local_size(const BaseMap& base, const NodeId& id) {
  auto row = base.find(id);
  if (row == base.end() || row->second.kind != NodeKind::kFile) return 0;
  return row->second.size;
}

}  // namespace

SelectiveTree tree(const RemoteMap& remote, const BaseMap& base, const NodeId& root_id,
                   const std::set<NodeId>& online_only) {
  SelectiveTree result;
  ChainDepths depths(remote, root_id);
  std::unordered_map<const NodeId*, Counters> below;  // by the address of the mirror's key
  for (const auto& [id, row] : remote) {
    if (row.kind != NodeKind::kFile || !row.downloadable || !row.parent_id) continue;
    // A file is as far from the root as its parent folder is from the
    // root plus one hop.
    if (!depths.reaches_root(*row.parent_id)) continue;
    const std::uint64_t local = local_size(base, id);
    result.total_size = add(result.total_size, row.size);
    result.total_files += 1;
    result.total_local = add(result.total_local, local);
    if (*row.parent_id == root_id) {
      result.root_files_size = add(result.root_files_size, row.size);
      result.root_files += 1;
    }
    // The chain is known to reach the root: every row on it exists and has
    // a parent.
    for (const NodeId* current = &*row.parent_id; *current != root_id;) {
      auto folder = remote.find(*current);
      Counters& counters = below[&folder->first];
      counters.size = add(counters.size, row.size);
      counters.files += 1;
      counters.local_size = add(counters.local_size, local);
      current = &*folder->second.parent_id;
    }
  }

  std::vector<std::pair<std::string, FolderSize>> keyed;
  for (const auto& [id, row] : remote) {
    if (row.kind != NodeKind::kFolder || id == root_id || !row.parent_id) continue;
    if (!depths.reaches_root(id)) continue;
    FolderSize folder{
        .id = id,
        .parent = *row.parent_id == root_id ? std::nullopt : row.parent_id,
        .name = row.name,
        .online_only = online_only.contains(id),
    };
    if (auto counters = below.find(&id); counters != below.end()) {
      folder.size = counters->second.size;
      folder.files = counters->second.files;
      folder.local_size = counters->second.local_size;
    }
    keyed.emplace_back(base::unicode::to_lower(row.name), std::move(folder));
  }
  // std::string compares as unsigned bytes; stability keeps node-id order.
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, FolderSize>::first);
  result.folders.reserve(keyed.size());
  for (auto& entry : keyed) result.folders.push_back(std::move(entry.second));
  return result;
}

std::optional<platform::RelPath> remote_path(const RemoteMap& remote, const NodeId& node,
                                             const NodeId& root_id) {
  std::vector<std::string> names;
  const NodeId* current = &node;
  while (*current != root_id) {
    auto row = remote.find(*current);
    if (row == remote.end()) return std::nullopt;
    names.push_back(row->second.name);
    if (names.size() == kMaxDepth || !row->second.parent_id) return std::nullopt;
    current = &*row->second.parent_id;
  }
  std::ranges::reverse(names);
  return platform::RelPath(std::move(names));
}

std::set<NodeId> subtree(const RemoteMap& remote, const std::set<NodeId>& folder_ids) {
  std::set<NodeId> result;
  if (folder_ids.empty()) return result;

  std::unordered_map<NodeId, std::vector<const NodeId*>> children;
  for (const auto& [id, row] : remote) {
    if (row.parent_id) children[*row.parent_id].push_back(&id);
  }
  std::vector<const NodeId*> stack;
  for (const NodeId& id : folder_ids) stack.push_back(&id);
  while (!stack.empty()) {
    const NodeId* id = stack.back();
    stack.pop_back();
    // A node met again (a cycle) is not expanded twice.
    if (!result.insert(*id).second) continue;
    if (auto found = children.find(*id); found != children.end()) {
      stack.insert(stack.end(), found->second.begin(), found->second.end());
    }
  }
  return result;
}

}  // namespace corvessa::engine::selective
