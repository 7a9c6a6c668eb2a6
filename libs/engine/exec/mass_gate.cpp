// Holds bursts of deletions and overwrites for the user's decision.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/exec/mass_change.h"
#include "engine/model/mass.h"
#include "engine/model/recent.h"
#include "engine/protection.h"

namespace corvessa::engine::exec {
namespace {

using model::MassCategory;
using model::MassRecord;
using model::MassState;
using plan::Action;

constexpr std::size_t kCategories = 4;
// Walks up from a shared folder stop after this many steps.
constexpr std::size_t kMaxWalk = 4096;

using NodeSet = std::unordered_set<std::string>;
// (node id text, path text), in plan order.
using Candidates = std::vector<std::pair<std::string, std::string>>;

std::size_t index_of(MassCategory category) { return static_cast<std::size_t>(category); }

// The last branch dereferences the Download pointer without a test, so the action must be one of
// these five kinds. mass_gate calls this after mass_category() has returned a value.
const platform::RelPath& risky_path(const Action& action) {
  if (const auto* a = action.get_if<Action::RemoteTrash>()) return a->path;
  if (const auto* a = action.get_if<Action::LocalDelete>()) return a->path;
  if (const auto* a = action.get_if<Action::LocalRmdir>()) return a->path;
  if (const auto* a = action.get_if<Action::Upload>()) return a->path;
  return action.get_if<Action::Download>()->path;
}

std::vector<std::string> first_samples(const std::vector<std::string>& sample) {
  return {sample.begin(), sample.begin() + std::min(sample.size(), kSampleLimit)};
}

// The record keeps only the items at `kept`, with their sample entries.
void keep_positions(MassRecord& record, const std::vector<std::size_t>& kept) {
  // items and sample run in parallel by position, but sample may be shorter, hence the bound
  // check. Ascending positions keep both lists in plan order.
  std::vector<std::string> items;
  std::vector<std::string> sample;
  for (const std::size_t i : kept) {
    items.push_back(record.items[i]);
    if (i < record.sample.size()) sample.push_back(record.sample[i]);
  }
  record.items = std::move(items);
  record.sample = std::move(sample);
}

}  // namespace

protocol::MassChangeKind mass_kind(MassCategory category) {
  return category == MassCategory::kDeleteUpload || category == MassCategory::kDeleteDownload
             ? protocol::MassChangeKind::kDelete
             : protocol::MassChangeKind::kModify;
}

protocol::ChangeDirection mass_direction(MassCategory category) {
  return category == MassCategory::kDeleteUpload || category == MassCategory::kModifyUpload
             ? protocol::ChangeDirection::kUpload
             : protocol::ChangeDirection::kDownload;
}

// A trailing slash marks a folder: {"d/", "f0.txt"} gives 1. mass_gate adds that slash only to
// kDeleteUpload paths under deletion protection, so folders in its other records count as files.
std::uint64_t mass_file_count(const std::vector<std::string>& sample) {
  std::uint64_t files = 0;
  for (const std::string& path : sample) files += !path.ends_with('/');
  return files;
}

// Walks from each shared folder up through its parents until it meets a deleted node. The walk
// starts at the folder itself, so a shared folder deleted directly is a hit too, and the break
// leaves at most one hit per shared folder.
std::vector<std::string> shared_folders_hit(const Cycle& cycle, const Candidates& deletions) {
  std::unordered_map<std::string, std::string> lookup;
  for (const auto& [node, path] : deletions) lookup.insert_or_assign(node, path);
  std::vector<std::string> hits;
  if (lookup.empty()) return hits;
  for (const auto& [id, row] : cycle.remote) {
    if (row.kind != protocol::NodeKind::kFolder || !row.shared) continue;
    std::vector<std::string> names;
    protocol::NodeId current = id;
    // The step limit ends the walk even if the parent links form a loop.
    for (std::size_t step = 0; step < kMaxWalk; ++step) {
      if (const auto found = lookup.find(current.text()); found != lookup.end()) {
        std::string path = found->second;
        // Names were gathered from the bottom up, so they are joined in reverse: path "d/" with
        // names {"s", "e"} becomes "d/e/s". When the shared folder is itself deleted, names is
        // empty and the stored path is used unchanged.
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
          if (!path.ends_with('/')) path += '/';
          path += *name;
        }
        hits.push_back(std::move(path));
        break;
      }
      const auto remote = cycle.remote.find(current);
      if (remote == cycle.remote.end()) break;
      const auto base = cycle.base.find(current);
      // The local name wins where a base row exists, so the result follows the names on disk even
      // if the server's differ.
      names.push_back(base != cycle.base.end() ? base->second.local_name : remote->second.name);
      if (!remote->second.parent_id) break;
      current = *remote->second.parent_id;
    }
  }
  return hits;
}

// Prunes and loads the stored state, sorts the risky actions by category, decides per category
// what to hold, uses up approvals, then returns the plan without the held actions. A held action
// is dropped from this plan only; its node id stays in a pending record that later calls compare
// with the new plan.
EngineResult<std::vector<Action>> Engine::mass_gate(std::vector<Action> actions, Cycle& cycle) {
  const std::uint64_t now = clock_->monotonic_ms();
  // The comparison avoids unsigned wrap-around when the clock reads less than the window: now
  // 1,000 with a window of 600,000 gives cutoff 0, and nothing is pruned.
  const std::uint64_t cutoff = now > config_.mass_window_ms ? now - config_.mass_window_ms : 0;
  if (auto pruned = db_.execute("DELETE FROM recent WHERE at_ms < ?1", cutoff); !pruned) {
    return std::unexpected(std::move(pruned.error()));
  }
  auto recent = model::recent_load(db_);
  if (!recent) return std::unexpected(std::move(recent.error()));
  auto records = model::mass_load(db_);
  if (!records) return std::unexpected(std::move(records.error()));

  std::array<std::vector<std::uint64_t>, kCategories> recent_times;
  for (const auto& [at_ms, category] : *recent) recent_times[index_of(category)].push_back(at_ms);

  std::array<NodeSet, kCategories> approved;
  for (const MassRecord& record : *records) {
    if (record.state != MassState::kApproved) continue;
    approved[index_of(record.category)].insert(record.items.begin(), record.items.end());
  }

  const auto& protection = config_.mass_protection;
  std::array<NodeSet, kCategories> passed;
  std::array<NodeSet, kCategories> planned;
  std::array<Candidates, kCategories> candidates;
  for (const Action& action : actions) {
    const auto risky = action.mass_category();
    if (!risky) continue;
    const std::size_t c = index_of(risky->first);
    const std::string& node = risky->second.text();
    planned[c].insert(node);
    // An approved node doesn't become a candidate, so it adds nothing to the counts and isn't held
    // again in this call. passed remembers it so that the approval can be used up at the end.
    if (approved[c].contains(node)) {
      passed[c].insert(node);
      continue;
    }
    std::string path = risky_path(action).as_string();
    if (risky->first == MassCategory::kDeleteUpload && protection) {
      const auto base = cycle.base.find(risky->second);
      // The slash lets the rules below and mass_file_count tell folders from files by the path
      // alone.
      if (base != cycle.base.end() && base->second.kind == protocol::NodeKind::kFolder) {
        path += '/';
      }
    }
    candidates[c].emplace_back(node, std::move(path));
  }

  std::array<NodeSet, kCategories> held;
  for (std::size_t c = 0; c < kCategories; ++c) {
    const auto category = static_cast<MassCategory>(c);
    NodeSet candidate_nodes;
    for (const auto& candidate : candidates[c]) candidate_nodes.insert(candidate.first);

    NodeSet pending_items;
    bool has_pending = false;
    for (MassRecord& record : *records) {
      if (record.category != category || record.state != MassState::kPending) continue;
      // Pending records are first cut down to what the plan still contains, so a restored file
      // leaves its record, and a record with nothing left is deleted.
      std::vector<std::size_t> kept;
      for (std::size_t i = 0; i < record.items.size(); ++i) {
        if (candidate_nodes.contains(record.items[i])) kept.push_back(i);
      }
      if (kept.empty()) {
        if (auto deleted = db_.execute("DELETE FROM mass WHERE id=?1", record.id); !deleted) {
          return std::unexpected(std::move(deleted.error()));
        }
        continue;
      }
      if (kept.size() < record.items.size()) {
        keep_positions(record, kept);
        if (auto stored = model::mass_upsert(db_, record); !stored) {
          return std::unexpected(std::move(stored.error()));
        }
      }
      pending_items.insert(record.items.begin(), record.items.end());
      has_pending = true;
    }
    // This test comes after the trimming, so outdated pending records go even when the category
    // has no candidates left.
    if (candidates[c].empty()) continue;

    // Fresh candidates are in no pending record yet. Only they can start a new record and event,
    // so an unanswered burst isn't announced again each cycle.
    Candidates fresh;
    for (const auto& candidate : candidates[c]) {
      if (!pending_items.contains(candidate.first)) fresh.push_back(candidate);
    }
    const bool guarded = category == MassCategory::kDeleteUpload && protection;
    // Deletion protection never holds less than this rule alone would.
    const bool over_count = recent_times[c].size() + candidates[c].size() > config_.mass_threshold;
    std::vector<std::string> shared;
    bool hold = false;
    if (guarded) {
      shared = shared_folders_hit(cycle, fresh);
      if (fresh.empty()) {
        hold = false;
      } else if (!shared.empty()) {
        hold = true;
      } else {
        std::uint64_t files = 0;
        for (const auto& candidate : fresh) files += !candidate.second.ends_with('/');
        if (protection->confirm_deletes) {
          const std::uint64_t burst =
              protection::group_count(recent_times[c], now, protection->burst_gap_ms);
          // Slices spaced just over the gap make no burst; the window still
          // counts them.
          hold = burst + files > protection->delete_threshold || over_count;
        } else {
          std::uint64_t synced_files = 0;
          for (const auto& [id, row] : cycle.base) {
            synced_files += row.kind != protocol::NodeKind::kFolder;
          }
          // Without confirmation, the hold needs at least 6 files and no fewer than the base
          // knows: 6 of 6 is held, 5 of 5 and 6 of 7 aren't, unless the count rule applies.
          hold = (files >= 6 && files >= synced_files) || over_count;
        }
      }
    } else if (category == MassCategory::kModifyUpload && config_.upload_guard) {
      // The upload guard switches off the count rule for overwriting uploads, but a record still
      // pending keeps them held through has_pending.
      hold = false;
    } else {
      hold = over_count;
    }

    bool record_fresh = false;
    // Under protection, fresh deletions are judged apart from pending ones and may pass while
    // those wait. Elsewhere one pending record holds the whole category, so new changes wait too,
    // even below the threshold.
    if (guarded) {
      held[c] = pending_items;
      if (hold) {
        for (const auto& candidate : fresh) held[c].insert(candidate.first);
        record_fresh = true;
      }
    } else if (hold || has_pending) {
      held[c] = std::move(candidate_nodes);
      record_fresh = true;
    }
    if (!record_fresh || fresh.empty()) continue;

    auto id = db_.new_key();
    if (!id) return std::unexpected(std::move(id.error()));
    MassRecord record{.id = std::move(*id),
                      .category = category,
                      .state = MassState::kPending,
                      .shared = std::move(shared)};
    for (auto& [node, path] : fresh) {
      record.items.push_back(std::move(node));
      record.sample.push_back(std::move(path));
    }
    if (auto stored = model::mass_upsert(db_, record); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
    // The record is stored before it is announced, so the id in the event and the report already
    // has a row behind it. The event counts files by their paths, the report counts items, and a
    // failed report doesn't stop the gate.
    emit(events::EngineEvent::MassChangePending{
        .id = record.id,
        .kind = mass_kind(category),
        .direction = mass_direction(category),
        .count = mass_file_count(record.sample),
        .sample_paths = first_samples(record.sample),
        .shared_folders = record.shared,
        .paths = record.sample,
    });
    (void)api_->report_mass_change({.report_id = record.id,
                                    .kind = mass_kind(category),
                                    .direction = mass_direction(category),
                                    .count = record.items.size(),
                                    .window_s = config_.mass_window_ms / 1000,
                                    .sample_paths = first_samples(record.sample),
                                    .decision = protocol::MassChangeDecision::kPending});
  }

  // An approval lets each of its actions through once.
  for (MassRecord& record : *records) {
    if (record.state != MassState::kApproved) continue;
    const std::size_t c = index_of(record.category);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < record.items.size(); ++i) {
      // Items that passed in this call are used up. With 60 approved and 40 passed, 20 remain for
      // a later cycle.
      if (!passed[c].contains(record.items[i])) kept.push_back(i);
    }
    const bool some_passed = kept.size() < record.items.size();
    bool still_planned = false;
    for (const std::size_t i : kept)
      still_planned = still_planned || planned[c].contains(record.items[i]);
    // A record whose items have all passed is spent. One with no item in this plan is out of date
    // and goes too, so an old approval can't release a later change.
    if (kept.empty() || (!still_planned && !some_passed)) {
      if (auto deleted = model::mass_delete(db_, record.id); !deleted) {
        return std::unexpected(std::move(deleted.error()));
      }
    } else if (some_passed) {
      keep_positions(record, kept);
      if (auto stored = model::mass_upsert(db_, record); !stored) {
        return std::unexpected(std::move(stored.error()));
      }
    }
  }

  std::vector<Action> kept;
  kept.reserve(actions.size());
  std::uint64_t removed = 0;
  for (Action& action : actions) {
    const auto risky = action.mass_category();
    if (risky && held[index_of(risky->first)].contains(risky->second.text())) {
      ++removed;
      continue;
    }
    kept.push_back(std::move(action));
  }
  // Adds to the count rather than setting it, so a caller that reuses a Cycle must reset it.
  cycle.held += removed;
  return kept;
}

}  // namespace corvessa::engine::exec
