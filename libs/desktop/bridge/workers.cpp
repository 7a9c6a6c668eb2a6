/*
 * Counts the threads at work under a mutex and wakes the waiters when a count falls to zero. A
 * process-wide map ties one pair of counters to each App address, and at_work reads them beside
 * the service slot and the wipe flag.
 */
#include "desktop/bridge/workers.h"

#include <map>
#include <variant>

namespace corvessa::desktop::bridge {

void Workers::enter() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void Workers::leave() {
  std::lock_guard lock(mutex_);
  if (--count_ == 0) idle_.notify_all();
}

bool Workers::idle() {
  std::lock_guard lock(mutex_);
  return count_ == 0;
}

bool Workers::wait_idle_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return count_ == 0; });
}

void Workers::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return count_ == 0; });
}

std::shared_ptr<Work> work_of(const App& app) {
  static std::mutex mutex;
  static std::map<const App*, std::shared_ptr<Work>> works;
  std::lock_guard lock(mutex);
  // An address not seen before gets a null entry here, which the next line fills; both happen
  // under the lock, so two threads asking at once share one Work.
  std::shared_ptr<Work>& work = works[&app];
  if (!work) work = std::make_shared<Work>();
  return work;
}

bool at_work(App& app) {
  const bool running = app.state.slot.with(
      [](const Slot& slot) { return std::holds_alternative<service::SyncService>(slot); });
  const std::shared_ptr<Work> work = work_of(app);
  return running || app.state.wipe_started || !work->starters.idle() || !work->stoppers.idle();
}

}  // namespace corvessa::desktop::bridge
