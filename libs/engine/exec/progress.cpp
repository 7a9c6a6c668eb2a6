#include <utility>

#include "engine/exec/engine.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineEvent;
using plan::Action;

// Often enough for a count the user watches fall, rare enough for a cycle
// of many small files not to flood the pages.
constexpr std::uint64_t kProgressEveryMs = 250;

EngineEvent::Progress progress_event(const TransferProgress& progress) {
  return {.pending_uploads = progress.uploads,
          .pending_downloads = progress.downloads,
          .bytes_done = progress.bytes_done,
          .bytes_total = progress.bytes_total};
}

}  // namespace

void Engine::start_progress(const std::vector<Action>& actions, Cycle& cycle) {
  TransferProgress& progress = cycle.progress;
  for (const Action& action : actions) {
    TransferProgress::Pending pending;
    if (const auto* up = action.get_if<Action::Upload>()) {
      pending = {.upload = true, .size = up->meta.size};
    } else if (const auto* down = action.get_if<Action::Download>()) {
      const auto remote = cycle.remote.find(down->node);
      pending = {.upload = false, .size = remote == cycle.remote.end() ? 0 : remote->second.size};
    } else {
      continue;
    }
    // Counted only where its end can be seen, so that the counts reach 0.
    const auto key = failure_key(action, cycle);
    if (!key || !progress.pending.emplace(key->key, pending).second) continue;
    ++(pending.upload ? progress.uploads : progress.downloads);
    progress.bytes_total += pending.size;
  }
  progress.told_at_ms = clock_->monotonic_ms();
  emit(progress_event(progress));
  // The work is known from here on, however long it takes.
  if (!actions.empty()) set_state(events::EngineState::Syncing{});
}

void Engine::count_progress(const std::optional<FailKey>& key, bool succeeded, Cycle& cycle) {
  TransferProgress& progress = cycle.progress;
  if (!key) return;
  const auto found = progress.pending.find(key->key);
  if (found == progress.pending.end()) return;
  const TransferProgress::Pending pending = found->second;
  progress.pending.erase(found);
  --(pending.upload ? progress.uploads : progress.downloads);
  // A failed transfer leaves the total, so that the bar still ends full.
  if (succeeded) {
    progress.bytes_done += pending.size;
  } else {
    progress.bytes_total -= pending.size;
  }
  const std::uint64_t now = clock_->monotonic_ms();
  if (!progress.pending.empty() && now - progress.told_at_ms < kProgressEveryMs) return;
  progress.told_at_ms = now;
  emit(progress_event(progress));
}

void Engine::end_progress(Cycle& cycle) {
  TransferProgress& progress = cycle.progress;
  if (progress.uploads == 0 && progress.downloads == 0) return;
  progress = TransferProgress{.told_at_ms = clock_->monotonic_ms()};
  emit(progress_event(progress));
}

}  // namespace corvessa::engine::exec
