/*
 * Answers the questions the planner's decisions depend on: whether a place is too deep, whether a
 * name is already taken on the server, whether its holder is about to leave, and whether an
 * earlier refusal still applies. Name clashes are judged by two measures, the server's collation
 * and, for synchronised children, the local naming rules. Large folders are searched through hash
 * tables that are built on first use and kept per parent. Clash answers for local folders are
 * remembered too, so what they are based on must not change while the planner uses them.
 */
#include <algorithm>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/plan/name_hash.h"
#include "engine/plan/planner.h"
#include "engine/plan/prefetch.h"
#include "protocol/names.h"

// The checks behind the planner's notes and its name clashes.
namespace corvessa::engine::plan {

using model::RemoteRow;
using platform::RelPath;
using protocol::ContentHash;
using protocol::NodeId;

namespace {

// Marks a free slot in place of a child position, so no child may have this value as its position.
constexpr std::uint32_t kEmpty = ~std::uint32_t{0};

// Where a hash's run starts in a table of `mask` + 1 slots: the low bits of
// a hash are mixed first, as they may depend on few of the key's bytes.
std::size_t home(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15ULL) >> 32) & mask;
}

// The upper half of the hash, stored to pass over most unequal names cheaply; equal tags still
// need a comparison of the names.
std::uint32_t hash_tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// A table for `count` entries, which `fill` hands to the function it is
// given as (hash, position) pairs.
template <class Fill>
Planner::KeyTable key_table(std::size_t count, const Fill& fill) {
  // A power of two, so that `mask` can wrap positions, and at least twice the count: three entries
  // give 8 slots, none gives 2. At least half the slots therefore stay free, which is what ends
  // the probing loops here and in `remote_clash`.
  std::size_t capacity = 2;
  while (capacity < 2 * count) capacity <<= 1;
  const std::size_t mask = capacity - 1;
  Planner::KeyTable table{.slots = std::vector(capacity, std::pair(std::uint32_t{0}, kEmpty))};
  fill([&](std::uint64_t hash, std::uint32_t at) {
    std::size_t i = home(hash, mask);
    while (table.slots[i].second != kEmpty) i = (i + 1) & mask;
    table.slots[i] = {hash_tag(hash), at};
  });
  return table;
}

}  // namespace

// Adds nothing for an unknown node or one without a recorded issue. The parent's details are
// filled in as far as the rows for them exist.
void Planner::note_unsyncable(const NodeId& node) {
  const auto slot = nodes.find(node);
  if (!slot) return;
  const auto issue = issues.find(*slot);
  if (issue == issues.end()) return;
  Note::Unsyncable note{.remote_path = remote_path(*slot), .issue = issue->second};
  if (const RemoteRow* row = nodes.remote(*slot); row != nullptr && row->parent_id) {
    note.remote_parent_id = *row->parent_id;
    if (const RemoteRow* parent = nodes.remote(nodes.remote_parent(*slot)); parent != nullptr) {
      note.remote_parent_web_url = parent->web_url;
    }
  }
  notes.push_back(std::move(note));
}

// Without the right to write anywhere, the missing right is reported instead of the item's own
// read-only reason.
void Planner::note_read_only(std::string path, protocol::ReadOnlyReason reason) {
  if (in.can_write) {
    notes.push_back(Note::ReadOnly{std::move(path), reason});
  } else {
    notes.push_back(Note::Restricted{std::move(path), events::RestrictedAction::kWrite});
  }
}

// Returns the folder at which the path becomes too deep, or nothing. With a limit of 2, folder
// "a/b/c" yields itself, file "a/b/c" is still allowed, and file "a/b/c/d" yields "a/b/c".
std::optional<RelPath> Planner::too_deep(const RelPath& path, bool is_folder) const {
  const auto& components = path.components();
  const std::size_t n = components.size();
  if (!in.held.empty()) {
    // A folder the server refused as too deep stays refused, whatever the
    // local limit.
    std::string text;
    // Tries each leading part of the path from the top, the whole path included, so the outermost
    // refused folder is the one returned.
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
  const auto item = in.scan.by_path().find(candidate);
  if (!item || item_slot[*item] == kNoSlot) return candidate;
  std::size_t steps = 0;
  // Counts the folder's depth on the server by climbing to the root; a child of the root gives 1.
  // Only a count above the limit shows that the server already holds it that deep. A broken chain,
  // or one longer than kMaxWalk, leaves the folder reported as too deep.
  for (Slot current = item_slot[*item]; steps < kMaxWalk;) {
    if (nodes.remote(current) == nullptr) return candidate;
    current = nodes.remote_parent(current);
    if (current == kNoSlot) return candidate;
    ++steps;
    if (current == root) return steps > m ? std::nullopt : std::optional(candidate);
  }
  return candidate;
}

// The tables store positions in the parent's child list, not slots, so they hold only as long as
// that list keeps its order.
const Planner::ChildKeys& Planner::child_keys(Slot parent) {
  if (const auto kept = child_key_maps.find(parent); kept != child_key_maps.end()) {
    return kept->second;
  }
  const auto children = nodes.remote_children().of(parent);
  std::vector<KeyHashes> hashes;
  hashes.reserve(children.size());
  // The rows, then their names, are asked for ahead, as in a large folder
  // neither is in the cache.
  const std::size_t n = children.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Rows are fetched twice as far ahead as names, because finding a name's address already
    // requires reading its row.
    if (i + 2 * kAhead < n) prefetch(nodes.remote(children[i + 2 * kAhead]));
    if (i + kAhead < n) prefetch(nodes.remote(children[i + kAhead])->name.data());
    const RemoteRow& row = *nodes.remote(children[i]);
    if (is_sync(children[i])) {
      hashes.push_back(key_hashes(in.rules, row.name, in.fold_names));
    } else {
      // Only visible children are keyed locally.
      const std::uint64_t server = server_key_hash(row.name, in.fold_names);
      hashes.push_back({.server = server, .local = server});
    }
  }
  // Usually the two hashes agree, and the server table serves both.
  const auto keyed_locally = [&](std::uint32_t i) { return hashes[i].local != hashes[i].server; };
  const auto count = static_cast<std::uint32_t>(n);
  std::size_t local_count = 0;
  for (std::uint32_t i = 0; i < count; ++i) local_count += keyed_locally(i) ? 1 : 0;
  ChildKeys& kept = child_key_maps[parent];
  kept.server = key_table(count, [&](const auto& add) {
    for (std::uint32_t i = 0; i < count; ++i) add(hashes[i].server, i);
  });
  kept.local = key_table(local_count, [&](const auto& add) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (keyed_locally(i)) add(hashes[i].local, i);
    }
  });
  return kept;
}

bool Planner::names_clash(Slot child, std::string_view name) const {
  const std::string& other = nodes.remote(child)->name;
  return protocol::collation_key(other, in.fold_names) ==
             protocol::collation_key(name, in.fold_names) ||
         (is_sync(child) && in.rules.name_key(other) == in.rules.name_key(name));
}

// Three outcomes: a prepared answer naming a child, a prepared kNoSlot meaning no clash, and no
// prepared answer, which falls back to a search.
std::optional<Slot> Planner::new_item_clash(std::size_t item) {
  if (const auto answered = new_name_clashes.first_clash(item)) {
    if (*answered == kNoSlot) return std::nullopt;
    return *answered;
  }
  return remote_clash(local_parent_slot(item), in.scan.items[item].path.components().back());
}

// Finds the first child in list order whose name clashes, ignoring `skip`. Short lists are
// compared directly and long ones go through the tables, but both ways must give the same child.
std::optional<Slot> Planner::remote_clash(Slot parent, std::string_view name, Slot skip) {
  const auto children = nodes.remote_children().of(parent);
  if (children.empty()) return std::nullopt;

  if (children.size() < kKeyedChildren) {
    const std::string local_key = in.rules.name_key(name);
    const std::string server_key = protocol::collation_key(name, in.fold_names);
    for (const Slot child : children) {
      if (child == skip) continue;
      const RemoteRow& row = *nodes.remote(child);
      if (protocol::collation_key(row.name, in.fold_names) == server_key) return child;
      if (is_sync(child) && in.rules.name_key(row.name) == local_key) return child;
    }
    return std::nullopt;
  }
  // The first child in list order that clashes either way. The name's keys
  // are built only once a child's hash matches.
  const ChildKeys& keys = child_keys(parent);
  std::optional<std::uint32_t> first;
  const auto consider = [&](const KeyTable& table, std::uint64_t hash, const auto& clashes) {
    const std::uint32_t tag = hash_tag(hash);
    const std::size_t mask = table.slots.size() - 1;
    for (std::size_t i = home(hash, mask);; i = (i + 1) & mask) {
      const auto [other_tag, at] = table.slots[i];
      // Tested before the tag, since a free slot's tag of 0 could equal a real one.
      if (at == kEmpty) return;
      // A position at or after the best one so far cannot improve the result, so its names are not
      // compared.
      if (other_tag != tag || (first && at >= *first)) continue;
      const Slot child = children[at];
      if (child == skip || !clashes(child, nodes.remote(child)->name)) continue;
      first = at;
    }
  };
  std::optional<std::string> server_key;
  const auto same_on_server = [&](Slot, const std::string& other) {
    if (!server_key) server_key = protocol::collation_key(name, in.fold_names);
    return protocol::collation_key(other, in.fold_names) == *server_key;
  };
  std::optional<std::string> local_key;
  const auto same_locally = [&](Slot child, const std::string& other) {
    if (!is_sync(child)) return false;
    if (!local_key) local_key = in.rules.name_key(name);
    return in.rules.name_key(other) == *local_key;
  };
  const KeyHashes hashes = key_hashes(in.rules, name, in.fold_names);
  if (hashes.server == hashes.local) {
    consider(keys.server, hashes.server, [&](Slot child, const std::string& other) {
      return same_on_server(child, other) || same_locally(child, other);
    });
  } else {
    consider(keys.server, hashes.server, same_on_server);
    // A child whose two hashes agree is stored in the server table alone, so a local match has to
    // be looked for there as well, under the local hash.
    consider(keys.server, hashes.local, same_locally);
  }
  consider(keys.local, hashes.local, same_locally);
  if (!first) return std::nullopt;
  return children[*first];
}

// Looks at the folders above the item, not at the item itself. It climbs until it meets a folder
// with a known answer, then works back down and records one for each folder passed; a negative
// memo value means not yet known.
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
  // The chain runs from the innermost folder outwards, so it is reversed: if "a" clashes, "a/b" is
  // marked as clashing too without a check of its own.
  for (const std::size_t folder : std::views::reverse(chain)) {
    answer = answer || new_folder_clashes(folder);
    clash_memo[folder] = answer ? 1 : 0;
  }
  return answer;
}

// Applies to a folder with no node yet whose parent is the root or synchronised. The child holding
// its name must be synchronised and staying put. If that child has a base row it belongs to some
// other known item, so even an equal name is a clash.
bool Planner::new_folder_clashes(std::size_t folder) {
  if (item_slot[folder] != kNoSlot || in.scan.items[folder].meta.kind != platform::FsKind::kDir) {
    return false;
  }
  const Slot parent = local_parent_slot(folder);
  if (parent == kNoSlot || !(parent == root || is_sync(parent))) return false;
  const std::string& name = in.scan.items[folder].path.components().back();
  const auto clash = new_item_clash(folder);
  if (!clash || !is_sync(*clash) || moves_away_remotely(*clash)) return false;
  // The same folder seen from both sides is no clash.
  return nodes.base(*clash) != nullptr ||
         in.rules.name_key(nodes.remote(*clash)->name) != in.rules.name_key(name);
}

// True when a local move of this node is still to be sent and will free the name it holds on the
// server. The permission checks mirror those in `both`: a move that would be reverted there frees
// nothing.
bool Planner::moves_away_remotely(Slot node) {
  const model::BaseRow* base = nodes.base(node);
  const RemoteRow* remote = nodes.remote(node);
  const auto item = local_item(node);
  if (base == nullptr || remote == nullptr || !is_sync(node) || !item) return false;
  const bool remote_moved =
      !remote->parent_id || *remote->parent_id != base->parent_id || remote->name != base->name;
  const bool same_folder = local_parent_slot(*item) == nodes.base_parent(node);
  if (const auto denied = in.move_denied.find(base->node_id); denied != in.move_denied.end()) {
    if (denied->second != MoveDenied::kOtherFolder || !same_folder) return false;
  } else if (!(in.can_move && in.can_delete) && !same_folder) {
    return false;
  }
  const auto& components = in.scan.items[*item].path.components();
  const std::string_view local_name = components.empty() ? std::string_view() : components.back();
  // A node moved on the server counts as unchanged, since the server's move takes precedence and
  // the local one is not sent.
  const bool unchanged = remote_moved || (same_folder && local_name == base->local_name);
  // Within the same folder, a rename whose collation key stays the same leaves the name just as
  // taken as before.
  const bool new_name = !same_folder || protocol::collation_key(local_name, in.fold_names) !=
                                            protocol::collation_key(remote->name, in.fold_names);
  return new_name && !unchanged;
}

// A hold applies only to the content it was made for, so editing the file lifts it. One made for
// "read_only" also lapses when no node is given or the given node is no longer read-only.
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
