#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/plan/planner.h"
#include "engine/work_names.h"

namespace corvessa::engine::plan {
namespace {

using model::RemoteRow;
using platform::RelPath;
using protocol::NodeId;

// A remote folder whose children are still to be examined.
struct Frame {
  NodeId folder;
  RelPath local;
  std::string remote;
};

// A child that may take its local name, keyed by that name's local key.
struct Candidate {
  std::string key;
  const RemoteRow* row;
};

bool is_move_name(std::string_view name) {
  return name.size() >= 10 && name.starts_with(kMovePrefix);
}

class Walk {
 public:
  explicit Walk(Planner& p) : p_(p) {}

  void run() {
    p_.vis.insert_or_assign(p_.in.root, Vis(Vis::Sync{}));
    stack_.push_back(Frame{p_.in.root, RelPath(), std::string()});
    while (!stack_.empty()) {
      Frame frame = std::move(stack_.back());
      stack_.pop_back();
      examine(frame);
    }
  }

 private:
  void examine(const Frame& frame) {
    const auto children = p_.remote_children.find(frame.folder);
    if (children == p_.remote_children.end()) return;
    std::vector<Candidate> candidates;
    for (const NodeId& child : children->second) {
      const RemoteRow& row = p_.in.remote.at(child);
      if (auto key = verdict(frame, row)) candidates.push_back(Candidate{std::move(*key), &row});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    for (auto group = candidates.begin(); group != candidates.end();) {
      const auto end = std::find_if(group, candidates.end(),
                                    [&](const Candidate& c) { return c.key != group->key; });
      if (end - group > 1) {
        std::stable_sort(group, end, [&](const Candidate& a, const Candidate& b) {
          return before(frame, a, b);
        });
      }
      settle(frame, group, end);
      group = end;
    }
  }

  // Gives the child its verdict unless it is a candidate for its local
  // name, whose key it then returns.
  std::optional<std::string> verdict(const Frame& frame, const RemoteRow& row) {
    const auto base = p_.in.base.find(row.node_id);
    const bool known = base != p_.in.base.end();
    p_.remote_paths.insert_or_assign(row.node_id, frame.remote + "/" + row.name);

    // A node of ours halfway through a two-step move keeps its place.
    const bool ignored = p_.in.rules.is_ignored(row.name) && !(known && is_move_name(row.name));
    RelPath path = frame.local.join(row.name);
    const bool is_folder = row.kind == protocol::NodeKind::kFolder;
    if (ignored || p_.in.exclusions.excludes(path, is_folder)) {
      p_.vis.insert_or_assign(row.node_id, Vis(Vis::Excluded{}));
      if (known && base->second.name != row.name) {
        if (const auto local = p_.local_of.find(row.node_id); local != p_.local_of.end()) {
          p_.notes.push_back(Note::RenamedToExcluded{
              .path = p_.in.scan.items[local->second].path.as_string(), .new_name = row.name});
        }
      }
      return std::nullopt;
    }
    if (!row.downloadable || p_.in.selective.contains(row.node_id)) {
      p_.vis.insert_or_assign(row.node_id, Vis(Vis::Excluded{}));
      return std::nullopt;
    }
    if (auto issue = p_.in.rules.check_name(row.name)) {
      p_.vis.insert_or_assign(row.node_id, Vis(Vis::Issue{std::move(*issue)}));
      return std::nullopt;
    }
    if (auto issue = p_.in.rules.check_path(p_.root_len, path)) {
      p_.vis.insert_or_assign(row.node_id, Vis(Vis::Issue{std::move(*issue)}));
      return std::nullopt;
    }
    return p_.in.rules.name_key(row.name);
  }

  // The local copy already there under that name first, then the node
  // synchronised before, then the smaller id.
  bool before(const Frame& frame, const Candidate& a, const Candidate& b) const {
    const bool claim_a = has_local_claim(frame, a);
    const bool claim_b = has_local_claim(frame, b);
    if (claim_a != claim_b) return claim_a;
    const bool known_a = p_.in.base.contains(a.row->node_id);
    const bool known_b = p_.in.base.contains(b.row->node_id);
    if (known_a != known_b) return known_a;
    return a.row->node_id < b.row->node_id;
  }

  bool has_local_claim(const Frame& frame, const Candidate& c) const {
    const auto local = p_.local_of.find(c.row->node_id);
    if (local == p_.local_of.end()) return false;
    const auto& components = p_.in.scan.items[local->second].path.components();
    const auto& folder = frame.local.components();
    return components.size() == folder.size() + 1 &&
           std::equal(folder.begin(), folder.end(), components.begin()) &&
           p_.in.rules.name_key(components.back()) == c.key;
  }

  void settle(const Frame& frame, std::vector<Candidate>::iterator winner,
              std::vector<Candidate>::iterator end) {
    for (auto other = std::next(winner); other != end; ++other) {
      p_.vis.insert_or_assign(
          other->row->node_id,
          Vis(Vis::Issue{platform::NameIssue::Collision{.other = winner->row->name}}));
    }
    const RemoteRow& row = *winner->row;
    p_.vis.insert_or_assign(row.node_id, Vis(Vis::Sync{}));
    if (row.kind == protocol::NodeKind::kFolder) {
      stack_.push_back(
          Frame{row.node_id, frame.local.join(row.name), p_.remote_paths.at(row.node_id)});
    }
  }

  Planner& p_;
  std::vector<Frame> stack_;
};

}  // namespace

void visibility(Planner& planner) { Walk(planner).run(); }

}  // namespace corvessa::engine::plan
