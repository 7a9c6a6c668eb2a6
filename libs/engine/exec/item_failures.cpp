/*
 * Decides when a failed item may run again. After an action, track_item turns its outcome and the
 * trouble flags raised meanwhile into a record in `failures_`; before the next run,
 * skip_failing_items holds back planned actions whose record is not yet due. Records are found by
 * failure key, and a changed label marks the item as changed and ends its wait.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "engine/exec/engine.h"

namespace corvessa::engine::exec {
namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Comparing against the remaining room avoids computing a sum that has already wrapped.
  return a > kNever - b ? kNever : a + b;
}

// base × 2^doublings, saturating.
std::uint64_t scaled(std::uint64_t base, std::uint32_t doublings) {
  // Shifting a 64-bit value by 64 or more is undefined, so the doublings are bounded first.
  const std::uint32_t shift = std::min<std::uint32_t>(doublings, 40);
  // A base above this bound would lose its top bits in the shift.
  if (base > (kNever >> shift)) return kNever;
  return base << shift;
}

bool is_op_key(const std::string& key) { return key.starts_with("op:"); }

}  // namespace

void Engine::track_item(const std::optional<FailKey>& key, const Outcome& outcome, Cycle& cycle) {
  count_progress(key, outcome.has_value(), cycle);
  // Both flags are taken and cleared before the first return, so one action's trouble is not
  // charged to the next.
  const bool retry_worthy = std::exchange(cycle.server_trouble, false);
  if (std::exchange(no_space_seen_, false) && !outcome && outcome.error().is<Fail::Item>()) {
    cycle.disk_full = true;
    if (key) {
      // Freed space tells nobody: the item looks again after the base delay.
      ItemFailure& failure = failures_[key->key];
      // The right side is built before the assignment, so `attempts` still reads the old count; a
      // full disk does not add to it.
      failure =
          ItemFailure{.path = key->path,
                      .label = key->label,
                      .node = key->node,
                      .next_at = saturating_add(clock_->monotonic_ms(), config_.retry_base_ms),
                      .attempts = failure.attempts,
                      .no_space = true};
    }
    return;
  }
  // Without server trouble there is no backoff and no new record, only this count.
  if (!outcome && outcome.error().is<Fail::Item>() && !retry_worthy) ++cycle.retry_next;
  if (!key) return;
  if (outcome) {
    failures_.erase(key->key);
    return;
  }
  if (!outcome.error().is<Fail::Item>() || !retry_worthy) return;

  const std::uint64_t now = clock_->monotonic_ms();
  const std::uint32_t limit = std::max<std::uint32_t>(config_.retry_attempts, 1);
  auto [it, fresh] = failures_.try_emplace(
      key->key, ItemFailure{.path = key->path, .label = {}, .node = key->node});
  ItemFailure& failure = it->second;
  std::uint32_t previous = 0;
  if (fresh || failure.label != key->label) {
    failure.label = key->label;
    failure.attempts = 1;
  } else {
    // The number of earlier failures is the number of doublings: with a base of 30 s the first
    // failure waits 30 s, the second 60 s and the third 120 s.
    previous = failure.attempts;
    failure.attempts = previous + 1;
  }
  if (failure.attempts < limit) {
    const std::uint64_t delay =
        std::min(config_.retry_cap_ms, scaled(config_.retry_base_ms, previous));
    failure.next_at = saturating_add(now, delay);
    return;
  }
  failure.next_at = kNever;
  emit(events::EngineEvent::ItemError{
      .path = key->path.as_string(),
      .error = events::ItemErrorCode::RetriesExhausted{.attempts = failure.attempts}});
}

bool Engine::waits_for_space() const {
  return std::ranges::any_of(failures_, [](const auto& entry) { return entry.second.no_space; });
}

std::vector<plan::Action> Engine::skip_failing_items(std::vector<plan::Action> actions,
                                                     Cycle& cycle) {
  if (failures_.empty()) return actions;
  const std::uint64_t now = clock_->monotonic_ms();
  std::set<std::string> planned;
  std::vector<plan::Action> kept;
  kept.reserve(actions.size());
  for (plan::Action& action : actions) {
    // Actions without a key have no record and pass straight through.
    const std::optional<FailKey> key = failure_key(action, cycle);
    const auto found = key ? failures_.find(key->key) : failures_.end();
    if (found == failures_.end()) {
      kept.push_back(std::move(action));
      continue;
    }
    // The item changed since it failed: it starts afresh.
    if (found->second.label != key->label) {
      failures_.erase(found);
      kept.push_back(std::move(action));
      continue;
    }
    planned.insert(key->key);
    // An item is due at exactly next_at, not one millisecond later.
    if (now < found->second.next_at) {
      ++cycle.postponed;
    } else {
      kept.push_back(std::move(action));
    }
  }
  // A record lasts only while its item stays in the plan; keys starting with "op:" are exempt.
  std::erase_if(failures_, [&](const auto& entry) {
    return !is_op_key(entry.first) && !planned.contains(entry.first);
  });
  return kept;
}

}  // namespace corvessa::engine::exec
