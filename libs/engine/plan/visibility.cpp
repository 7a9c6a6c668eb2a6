#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/plan/move_name.h"
#include "engine/plan/planner.h"
#include "engine/plan/prefetch.h"

namespace corvessa::engine::plan {
namespace {

using model::RemoteRow;
using platform::RelPath;
using VisState = Planner::VisState;

// A remote folder whose children are still to be examined, with its local
// path.
struct Frame {
  Slot folder;
  RelPath local;
};

// A child that may take its local name, by the hash of that name's local
// key.
struct Candidate {
  std::uint64_t hash;
  Slot slot;
};
// A child by the local key itself.
struct Keyed {
  std::string key;
  Slot slot;
};

class Walk {
 public:
  explicit Walk(Planner& p) : p_(p) {}

  void run() {
    p_.vis.assign(p_.nodes.size(), VisState::kUnseen);
    p_.vis[p_.root] = VisState::kSync;
    stack_.push_back(Frame{p_.root, RelPath()});
    while (!stack_.empty()) {
      Frame frame = std::move(stack_.back());
      stack_.pop_back();
      examine(frame);
    }
  }

 private:
  void examine(const Frame& frame) {
    const auto children = p_.nodes.remote_children().of(frame.folder);
    candidates_.clear();
    // New items will ask which of this folder's children clash with them:
    // the children's names are probed while at hand, and compared once
    // their verdicts are known.
    NewNameClashes& asked = p_.new_name_clashes;
    const bool asked_here = asked.asks_in(frame.folder);
    maybe_clashing_.clear();
    for (std::uint32_t i = 0; i < children.size(); ++i) {
      if (i + kAhead < children.size()) prefetch(p_.nodes.remote(children[i + kAhead]));
      const std::string& name = p_.nodes.remote(children[i])->name;
      std::optional<KeyHashes> hashes;
      if (asked_here) {
        hashes = key_hashes(p_.in.rules, name, p_.in.fold_names);
        asked.probe(frame.folder, *hashes,
                    [&](std::uint32_t query) { maybe_clashing_.emplace_back(query, i); });
      }
      if (is_candidate(frame, children[i])) {
        const std::uint64_t hash = hashes ? hashes->local : local_key_hash(p_.in.rules, name);
        candidates_.push_back(Candidate{hash, children[i]});
      }
    }
    // Usually every hash is one child's: only children that share one have
    // their keys built, to tell a collision from a mere meeting of hashes.
    std::ranges::sort(candidates_, {},
                      [](const Candidate& c) { return std::pair(c.hash, c.slot); });
    folders_.clear();
    for (auto group = candidates_.begin(); group != candidates_.end();) {
      const auto end = std::find_if(group, candidates_.end(),
                                    [&](const Candidate& c) { return c.hash != group->hash; });
      if (end - group == 1) {
        settle(group->slot, {});
      } else {
        settle_shared_hash(frame, {group, end});
      }
      group = end;
    }
    // Subfolders go on the stack in the order of their keys.
    std::ranges::sort(folders_, {}, &Keyed::key);
    for (Keyed& folder : folders_) {
      stack_.push_back(Frame{folder.slot, frame.local.join(p_.nodes.remote(folder.slot)->name)});
    }
    if (!asked_here) return;
    for (const auto& [query, position] : maybe_clashing_) {
      const Slot child = children[position];
      if (p_.names_clash(child, p_.in.scan.items[asked.item(query)].path.components().back())) {
        asked.clash(query, position, child);
      }
    }
    asked.answered(frame.folder);
  }

  // Gives the child its verdict, unless it is a candidate for its local
  // name.
  bool is_candidate(const Frame& frame, Slot child) {
    const RemoteRow& row = *p_.nodes.remote(child);
    const model::BaseRow* base = p_.nodes.base(child);
    const bool known = base != nullptr;

    // A node of ours halfway through a two-step move keeps its place.
    const bool ignored = p_.in.rules.is_ignored(row.name) && !(known && is_move_name(row.name));
    RelPath path = frame.local.join(row.name);
    const bool is_folder = row.kind == protocol::NodeKind::kFolder;
    if (ignored || p_.in.exclusions.excludes(path, is_folder)) {
      p_.vis[child] = VisState::kExcluded;
      if (known && base->name != row.name) {
        if (const auto local = p_.local_item(child)) {
          p_.notes.push_back(Note::RenamedToExcluded{
              .path = p_.in.scan.items[*local].path.as_string(), .new_name = row.name});
        }
      }
      return false;
    }
    if (!row.downloadable || p_.in.selective.contains(row.node_id)) {
      p_.vis[child] = VisState::kExcluded;
      return false;
    }
    auto issue = p_.in.rules.check_name(row.name);
    if (!issue) issue = p_.in.rules.check_path(p_.root_len, path);
    if (issue) {
      p_.vis[child] = VisState::kIssue;
      p_.issues.insert_or_assign(child, std::move(*issue));
      return false;
    }
    return true;
  }

  // The children whose keys' hashes meet, grouped by the keys themselves.
  void settle_shared_hash(const Frame& frame, std::span<const Candidate> group) {
    keyed_.clear();
    for (const Candidate& c : group) {
      keyed_.push_back(Keyed{p_.in.rules.name_key(p_.nodes.remote(c.slot)->name), c.slot});
    }
    std::ranges::sort(keyed_, {}, &Keyed::key);
    for (auto same = keyed_.begin(); same != keyed_.end();) {
      const auto end =
          std::find_if(same, keyed_.end(), [&](const Keyed& k) { return k.key != same->key; });
      std::sort(same, end, [&](const Keyed& a, const Keyed& b) { return before(frame, a, b); });
      std::vector<Slot> others;
      for (auto other = std::next(same); other != end; ++other) others.push_back(other->slot);
      settle(same->slot, others, &same->key);
      same = end;
    }
  }

  // The local copy already there under that name first, then the node
  // synchronised before, then the smaller id.
  bool before(const Frame& frame, const Keyed& a, const Keyed& b) const {
    const bool claim_a = has_local_claim(frame, a);
    const bool claim_b = has_local_claim(frame, b);
    if (claim_a != claim_b) return claim_a;
    const bool known_a = p_.nodes.base(a.slot) != nullptr;
    const bool known_b = p_.nodes.base(b.slot) != nullptr;
    if (known_a != known_b) return known_a;
    return p_.nodes.id(a.slot) < p_.nodes.id(b.slot);
  }

  bool has_local_claim(const Frame& frame, const Keyed& c) const {
    const auto local = p_.local_item(c.slot);
    if (!local) return false;
    const auto& components = p_.in.scan.items[*local].path.components();
    const auto& folder = frame.local.components();
    return components.size() == folder.size() + 1 &&
           std::equal(folder.begin(), folder.end(), components.begin()) &&
           p_.in.rules.name_key(components.back()) == c.key;
  }

  // The winner takes the name, the others are left out as colliding with
  // it; a folder that wins is walked later, in the order of its key.
  void settle(Slot winner, std::span<const Slot> others, const std::string* key = nullptr) {
    const RemoteRow& row = *p_.nodes.remote(winner);
    for (const Slot other : others) {
      p_.vis[other] = VisState::kIssue;
      p_.issues.insert_or_assign(other, platform::NameIssue::Collision{.other = row.name});
    }
    p_.vis[winner] = VisState::kSync;
    if (row.kind == protocol::NodeKind::kFolder) {
      folders_.push_back(Keyed{key ? *key : p_.in.rules.name_key(row.name), winner});
    }
  }

  Planner& p_;
  std::vector<Frame> stack_;
  std::vector<Candidate> candidates_;
  std::vector<Keyed> keyed_;
  // The folders that won their names, to be walked.
  std::vector<Keyed> folders_;
  // (query, child position) pairs whose key hashes met.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> maybe_clashing_;
};

}  // namespace

void visibility(Planner& planner) { Walk(planner).run(); }

}  // namespace corvessa::engine::plan
