#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/plan/arriving.h"
#include "engine/plan/decision.h"
#include "engine/plan/hash_ahead.h"
#include "engine/plan/match.h"
#include "engine/plan/name_hash.h"
#include "engine/plan/new_name_clashes.h"
#include "engine/plan/nodes.h"
#include "engine/plan/note.h"
#include "engine/plan/plan_input.h"
#include "engine/plan/vis.h"
#include "platform/relpath.h"
#include "protocol/ids.h"

namespace corvessa::engine::plan {

// A folder's path text and a name's server collation key.
struct SiblingKey {
  std::string parent;
  std::string name_key;
  friend bool operator==(const SiblingKey&, const SiblingKey&) = default;
};

struct SiblingKeyHash {
  std::size_t operator()(const SiblingKey& key) const noexcept {
    const std::size_t a = std::hash<std::string>()(key.parent);
    return a ^
           (std::hash<std::string>()(key.name_key) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// The state of one planning pass: the input, the indexes built over it, and
// the plan being filled. Per-node state lives in arrays by `Slot` of the
// node table; the operations taking a NodeId look the slot up.
struct Planner {
  // Walks up parent chains stop after this many steps.
  static constexpr std::size_t kMaxWalk = 4096;
  // The base subtree searched for a file that moved to another perimeter.
  static constexpr std::size_t kMaxCrossWalk = 1'000'000;
  static constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);
  // Below this many children a linear scan beats building the key maps.
  static constexpr std::size_t kKeyedChildren = 32;

  explicit Planner(const PlanInput& input);

  // Appends one decision to the plan.
  void push(D decision);

  // Indexes of the local tree, and the new items in large folders; before
  // the visibility walk, which finds those items' clashes.
  void index_local_tree();

  // The decision passes over every node and new local item.
  void run();

  // The decision for a node with a base row, taken once per pass.
  D decide(const protocol::NodeId& node);

  // Not the root, and synchronised by the visibility walk.
  bool is_sync(const protocol::NodeId& node) const;
  bool is_sync(Slot node) const;
  const model::RemoteRow* sync_remote(const protocol::NodeId& node) const;
  // The node's matched local item, or none.
  std::optional<std::size_t> local_item(Slot node) const;
  // Why the server refuses changes to the node: the first mark up its
  // remote parents, or the missing write right.
  std::optional<protocol::ReadOnlyReason> eff_ro(const protocol::NodeId& node);
  std::optional<protocol::ReadOnlyReason> eff_ro(Slot node);
  // Where base says the node lives locally.
  std::optional<platform::RelPath> base_path(const protocol::NodeId& node);
  // Where a remote folder is on disk now.
  std::optional<platform::RelPath> local_dir_of(const protocol::NodeId& folder);
  // Where a remote node belongs on disk.
  std::optional<platform::RelPath> local_target(const model::RemoteRow& row);
  std::optional<platform::RelPath> new_target(const protocol::NodeId& node);
  // The scan item of the folder holding the item; none at the top.
  std::optional<std::size_t> parent_item(std::size_t item) const;
  std::optional<protocol::NodeId> local_parent_node(std::size_t item) const;
  // The slot of local_parent_node, kNoSlot for none.
  Slot local_parent_slot(std::size_t item) const;
  // A new name or a new parent folder since base.
  bool local_moved(const model::BaseRow& base, std::size_t item) const;
  // The local item at the path, compared by local keys.
  std::optional<std::size_t> occupant(const platform::RelPath& path) const;
  // The local item whose path has the same server key, built on first use.
  std::optional<std::size_t> occupant_by_server_key(const platform::RelPath& path);
  // The content hash of a local file, or none this pass.
  std::optional<protocol::ContentHash> local_hash(std::size_t item, const model::BaseRow* base);
  // local_hash read from the file, and not kept.
  std::optional<protocol::ContentHash> read_hash(std::size_t item);
  // Whether the caller's hashes hold the item's.
  bool read_before(std::size_t item) const {
    return in.hashed_before != nullptr && in.hashed_before->holds(item);
  }
  // The hash base records for a file whose stat is trusted unchanged, or none.
  const protocol::ContentHash* recorded_hash(std::size_t item, const model::BaseRow* base) const;
  // Reads ahead the hashes the decisions of known nodes will ask for.
  void hash_known_ahead();
  // Reads ahead the hashes of new files that will be adopted, once the new
  // remote nodes are known.
  void hash_adopted_ahead();
  // A proper ancestor of the path is held.
  bool under_held_dir(const platform::RelPath& path) const;
  // "/" before each name, from the root down; "" for a node the visibility
  // walk did not reach.
  std::string remote_path(Slot node) const;

  // The checks behind notes and name clashes.
  void note_unsyncable(const protocol::NodeId& node);
  void note_read_only(std::string path, protocol::ReadOnlyReason reason);
  // The top-most folder that breaks the depth rule.
  std::optional<platform::RelPath> too_deep(const platform::RelPath& path, bool is_folder) const;
  // The first remote child of `parent` whose name clashes with `name` on the
  // server or locally, leaving out `skip`.
  std::optional<Slot> remote_clash(Slot parent, std::string_view name, Slot skip = kNoSlot);
  // A new local folder above the item clashes on the server with another.
  bool under_server_name_clash(std::size_t item);
  // This pass moves the remote node away from its current name.
  bool moves_away_remotely(Slot node);
  bool held_matches(const platform::RelPath& path, const std::optional<protocol::ContentHash>& hash,
                    const std::optional<protocol::NodeId>& node);

  // Changes on both sides of a node known on the server and on disk.
  D both(Slot node, std::size_t item);
  // A free conflict-copy path next to the given one.
  platform::RelPath conflict_path_for(const platform::RelPath& path, bool is_folder);
  bool remote_within(Slot node, Slot ancestor) const;
  bool has_deep_synced_descendant(const platform::RelPath& path) const;

  // Deletions that may be moves into another perimeter.
  Slot missing_top(Slot node) const;
  bool cross_wait(Slot node);
  D cross_held(Slot node, const platform::RelPath& path);

  // Items new on one side, and nodes gone from the server.
  D decide_new_remote(Slot node, const std::optional<platform::RelPath>& target);
  // Ties unmatched files that a download placed to their nodes.
  void adopt_placed_files();
  // A new file that goes up once its content is hashed, unless a held row
  // keeps it or a hidden server item has its name.
  struct NewFile {
    std::size_t item;
    bool hidden_clash = false;
  };
  // The decision for a new local item, or the file to hash before deciding.
  std::variant<D, NewFile> decide_new_local(std::size_t item);
  D upload_new_file(const NewFile& file);
  D gone_from_server(Slot node, std::size_t item);
  // A local move that the server item can follow now that it is hidden; a
  // skip for a name the server refuses, or refused already.
  std::optional<D> moved_back_into_view(Slot node, std::size_t item);
  // A new remote folder lands at the path.
  bool new_remote_folder_at(const platform::RelPath& path);

  const PlanInput& in;
  NodeTable nodes;
  Slot root;

  // One entry per local scan item: the slot of the known node it is the copy
  // of, kNoSlot for none; and per node its item, kNoItem for none.
  std::vector<Slot> item_slot;
  std::vector<std::size_t> node_item;

  std::vector<Action> actions;
  std::vector<Note> notes;
  std::uint64_t waiting = 0;
  std::uint64_t scanning = 0;
  std::set<protocol::NodeId> moved;

  // Unmatched local items by folder and server name key, each list in path order.
  std::unordered_map<SiblingKey, std::vector<std::size_t>, SiblingKeyHash> sibling_index;
  // Whether any list there holds two items.
  bool any_sibling_group = false;
  std::size_t root_len = 0;

  // The verdict of the visibility walk per node; kUnseen for a node it did
  // not reach. The name issues of kIssue verdicts are kept beside.
  enum class VisState : std::uint8_t { kUnseen, kSync, kExcluded, kIssue };
  std::vector<VisState> vis;
  std::unordered_map<Slot, platform::NameIssue> issues;

  // Working maps of the decisions.
  enum class Decided : std::uint8_t { kNot, kAct, kSkip, kWait, kHold };
  struct Decision {
    Decided kind = Decided::kNot;
    // Into `decided_actions`.
    std::uint32_t action = 0;
  };
  std::vector<Decision> memo;
  std::vector<Action> decided_actions;
  BasePathMemo path_memo;
  std::map<protocol::NodeId, std::optional<platform::RelPath>> target_memo;
  std::unordered_map<Slot, bool> cross_memo;
  std::unordered_map<std::size_t, std::optional<protocol::ContentHash>> hash_cache;
  HashAhead hashed_ahead;
  std::optional<std::map<std::vector<std::string>, std::size_t>> local_by_server_key;

  // The visible remote nodes without base row, in id order, with where they
  // land on disk.
  std::vector<std::pair<Slot, std::optional<platform::RelPath>>> new_remote;
  // Placed files tied to their nodes, both ways.
  std::unordered_map<Slot, std::size_t> adopted;
  std::unordered_map<std::size_t, Slot> adopted_items;
  // The new remote nodes by the local key and the server key of where they
  // land, built when the first new local item asks; and the synchronised
  // nodes by the local key of where they will be, gathered in the decision
  // pass when there are new local items.
  std::optional<ArrivingNodes> new_remote_keys;
  std::optional<std::map<scan::PathKey, Slot>> expected_keys;
  std::optional<std::set<scan::PathKey>> new_folder_keys;

  // Indexes of the local tree, built when the decisions start.
  std::vector<std::size_t> parent_items;
  // Per folder item: whether a new folder at or above it clashes on the
  // server; -1 while unknown.
  std::vector<std::int8_t> clash_memo;
  bool any_new_local_folder = false;
  bool any_read_only = false;

  // The steps up to a read-only mark from a node (0: none up there).
  struct ReadOnlyMemo {
    std::uint32_t steps = 0;
    protocol::ReadOnlyReason reason{};
  };
  std::unordered_map<Slot, ReadOnlyMemo> ro_memo;

  // (key hash tag, position in a child list) pairs open-addressed by key
  // hash, at most half full: every entry of a hash lies in the run from its
  // home slot to the first empty one, so a lookup reads a cache line or two
  // and compares the keys of few children.
  struct KeyTable {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots;
  };
  // A large folder's children by the hashes of their server keys, and the
  // visible ones whose local keys hash otherwise by those: usually the two
  // hashes agree, and one table serves both lookups.
  struct ChildKeys {
    KeyTable server;
    KeyTable local;
  };
  std::unordered_map<Slot, ChildKeys> child_key_maps;
  const ChildKeys& child_keys(Slot parent);
  // New local items in large folders, asked of the visibility walk.
  NewNameClashes new_name_clashes;
  // remote_clash for a new local item in its folder.
  std::optional<Slot> new_item_clash(std::size_t item);
  // The names are one on the server, or one locally for a synchronised child.
  bool names_clash(Slot child, std::string_view name) const;

 private:
  // A decision under way; a folder's deletion walks its children and is
  // resumed at `next_child` once the child there has been decided.
  struct DecideFrame {
    Slot node;
    std::optional<std::size_t> next_child;
    bool child_waiting = false;
    bool child_held = false;
  };
  struct NeedFirst {
    Slot node;
  };
  using Step = std::variant<D, NeedFirst>;
  struct BothFacts;

  D decide(Slot node);
  // Asks the memory for what deciding the node reads first.
  void prefetch_rows(Slot node) const;
  D decision_of(Slot node) const;
  void remember(Slot node, D decision);
  Step decide_step(DecideFrame& frame);
  Step deleted_locally(DecideFrame& frame, const model::BaseRow& base,
                       const model::RemoteRow& remote);
  Step deleted_folder(DecideFrame& frame);
  platform::RelPath deletion_path(const model::BaseRow& base);
  bool new_folder_clashes(std::size_t folder);

  D revert(const BothFacts& f, bool restricted);
  D move_back(const BothFacts& f, const platform::RelPath& back);
  D follow_local_move(const BothFacts& f);
  D follow_remote_move(const BothFacts& f);
  D align_server_name(const BothFacts& f);
  D aside(const BothFacts& f);
  D content(const BothFacts& f);
  D unchanged(const BothFacts& f, const protocol::ContentHash& hash);
  D remote_update(const BothFacts& f, const protocol::ContentHash& hash);
  D local_update(const BothFacts& f, protocol::ContentHash hash);
  // Notes a name the server refuses.
  bool refused_name(std::string_view name, const platform::RelPath& path);

  const ArrivingNodes& new_remote_places();
  // Adds the node to `expected_keys` unless it stays where it is.
  void expect_place(Slot node);
  // `copy` sets the new item aside.
  D new_on_both_sides(std::size_t item, Slot node, D copy);
  D expected_here(std::size_t item, Slot node, const scan::PathKey& key, D copy);
  // Moves the synchronised node's server item to its temporary name, so that
  // the new folder holding its local copy can take that name.
  D free_server_name(Slot node, const platform::RelPath& path);
  bool earlier_sibling_clashes(std::size_t item);
};

// Gives every remote node reached from the root its verdict.
void visibility(Planner& planner);

}  // namespace corvessa::engine::plan
