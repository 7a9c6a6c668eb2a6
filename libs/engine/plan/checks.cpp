#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "engine/plan/planner.h"
#include "protocol/names.h"

// The checks behind the planner's notes and its name clashes.
namespace corvessa::engine::plan {

using model::RemoteRow;
using platform::RelPath;
using protocol::ContentHash;
using protocol::NodeId;

namespace {

// Below this many children a linear scan beats building the key maps.
constexpr std::size_t kKeyedChildren = 32;

// Keeps the first two positions: a lookup skips at most one node.
void add_position(std::vector<std::uint32_t>& list, std::uint32_t position) {
  if (list.size() < 2) list.push_back(position);
}

}  // namespace

void Planner::note_unsyncable(const NodeId& node) {
  const auto found = vis.find(node);
  if (found == vis.end() || found->second.issue() == nullptr) return;
  Note::Unsyncable note{.issue = *found->second.issue()};
  if (const auto path = remote_paths.find(node); path != remote_paths.end()) {
    note.remote_path = path->second;
  }
  if (const RemoteRow* row = remote_row(node); row != nullptr && row->parent_id) {
    note.remote_parent_id = *row->parent_id;
    if (const RemoteRow* parent = remote_row(*row->parent_id); parent != nullptr) {
      note.remote_parent_web_url = parent->web_url;
    }
  }
  notes.push_back(std::move(note));
}

void Planner::note_read_only(std::string path, protocol::ReadOnlyReason reason) {
  if (in.can_write) {
    notes.push_back(Note::ReadOnly{std::move(path), reason});
  } else {
    notes.push_back(Note::Restricted{std::move(path), events::RestrictedAction::kWrite});
  }
}

std::optional<RelPath> Planner::too_deep(const RelPath& path, bool is_folder) const {
  const auto& components = path.components();
  const std::size_t n = components.size();
  if (!in.held.empty()) {
    // A folder the server refused as too deep stays refused, whatever the
    // local limit.
    std::string text;
    for (std::size_t k = 0; k < n; ++k) {
      if (k > 0) text += '/';
      text += components[k];
      const auto held = in.held.find(text);
      if (held != in.held.end() && held->second.reason == "folder_too_deep") {
        return RelPath({components.begin(), components.begin() + k + 1});
      }
    }
  }
  const std::size_t m = in.max_depth;
  if (n <= m || (!is_folder && n == m + 1)) return std::nullopt;
  RelPath candidate({components.begin(), components.begin() + m + 1});
  // The server may already hold that folder at that depth.
  const auto item = in.scan.by_path.find(candidate);
  if (item == in.scan.by_path.end() || !item_node[item->second]) return candidate;
  std::size_t steps = 0;
  for (const NodeId* current = &*item_node[item->second]; steps < kMaxWalk;) {
    const RemoteRow* row = remote_row(*current);
    if (row == nullptr || !row->parent_id) return candidate;
    current = &*row->parent_id;
    ++steps;
    if (*current == in.root) return steps > m ? std::nullopt : std::optional(candidate);
  }
  return candidate;
}

const Planner::ChildKeys& Planner::child_keys(const NodeId& parent,
                                              const std::vector<NodeId>& children) {
  const auto [slot, fresh] = child_key_maps.try_emplace(parent);
  if (!fresh) return slot->second;
  ChildKeys& keys = slot->second;
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    const RemoteRow& row = in.remote.at(children[i]);
    add_position(keys.server[protocol::collation_key(row.name, in.fold_names)], i);
    if (is_sync(children[i])) add_position(keys.local[in.rules.name_key(row.name)], i);
  }
  return keys;
}

std::optional<NodeId> Planner::remote_clash(const NodeId& parent, std::string_view name,
                                            const NodeId* skip) {
  const auto children = remote_children.find(parent);
  if (children == remote_children.end() || children->second.empty()) return std::nullopt;
  const std::vector<NodeId>& list = children->second;
  const std::string server_key = protocol::collation_key(name, in.fold_names);
  const std::string local_key = in.rules.name_key(name);
  const auto skipped = [&](const NodeId& child) { return skip != nullptr && child == *skip; };

  if (list.size() < kKeyedChildren) {
    for (const NodeId& child : list) {
      if (skipped(child)) continue;
      const RemoteRow& row = in.remote.at(child);
      if (protocol::collation_key(row.name, in.fold_names) == server_key) return child;
      if (is_sync(child) && in.rules.name_key(row.name) == local_key) return child;
    }
    return std::nullopt;
  }
  // The first child in list order that clashes either way.
  const ChildKeys& keys = child_keys(parent, list);
  std::optional<std::uint32_t> first;
  const auto consider = [&](const auto& map, const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end()) return;
    for (const std::uint32_t position : found->second) {
      if (skipped(list[position])) continue;
      if (!first || position < *first) first = position;
      return;
    }
  };
  consider(keys.server, server_key);
  consider(keys.local, local_key);
  if (!first) return std::nullopt;
  return list[*first];
}

bool Planner::under_server_name_clash(std::size_t item) {
  if (!any_new_local_folder) return false;
  // Answers are kept per folder, for everything inside it.
  std::vector<std::size_t> chain;
  bool answer = false;
  for (auto folder = parent_item(item); folder; folder = parent_item(*folder)) {
    if (const std::int8_t known = clash_memo[*folder]; known >= 0) {
      answer = known == 1;
      break;
    }
    chain.push_back(*folder);
  }
  for (const std::size_t folder : std::views::reverse(chain)) {
    answer = answer || new_folder_clashes(folder);
    clash_memo[folder] = answer ? 1 : 0;
  }
  return answer;
}

bool Planner::new_folder_clashes(std::size_t folder) {
  if (item_node[folder] || in.scan.items[folder].meta.kind != platform::FsKind::kDir) return false;
  const auto parent = local_parent_node(folder);
  if (!parent || !(*parent == in.root || is_sync(*parent))) return false;
  const std::string& name = in.scan.items[folder].path.components().back();
  const auto clash = remote_clash(*parent, name, nullptr);
  if (!clash || *clash == in.root || !is_sync(*clash) || moves_away_remotely(*clash)) return false;
  // The same folder seen from both sides is no clash.
  return in.base.contains(*clash) ||
         in.rules.name_key(in.remote.at(*clash).name) != in.rules.name_key(name);
}

bool Planner::moves_away_remotely(const NodeId& node) {
  const model::BaseRow* base = base_row(node);
  const RemoteRow* remote = remote_row(node);
  const auto item = local_item(node);
  if (base == nullptr || remote == nullptr || node == in.root || !is_sync(node) || !item) {
    return false;
  }
  const bool remote_moved =
      !remote->parent_id || *remote->parent_id != base->parent_id || remote->name != base->name;
  const auto parent = local_parent_node(*item);
  const bool same_folder = parent && *parent == base->parent_id;
  if (const auto denied = in.move_denied.find(node); denied != in.move_denied.end()) {
    if (denied->second != MoveDenied::kOtherFolder || !same_folder) return false;
  } else if (!(in.can_move && in.can_delete) && !same_folder) {
    return false;
  }
  const auto& components = in.scan.items[*item].path.components();
  const std::string_view local_name = components.empty() ? std::string_view() : components.back();
  const bool unchanged = remote_moved || (same_folder && local_name == base->local_name);
  const bool new_name = !same_folder || protocol::collation_key(local_name, in.fold_names) !=
                                            protocol::collation_key(remote->name, in.fold_names);
  return new_name && !unchanged;
}

bool Planner::held_matches(const RelPath& path, const std::optional<ContentHash>& hash,
                           const std::optional<NodeId>& node) {
  if (in.held.empty()) return false;
  const auto held = in.held.find(path.as_string());
  if (held == in.held.end()) return false;
  if (held->second.sha256 != hash) return false;
  if (held->second.reason == "read_only" && !(node && eff_ro(*node))) return false;
  return true;
}

}  // namespace corvessa::engine::plan
