#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "desktop/app.h"

// The threads of the desktop layer that work on the account's state folder:
// starters, and stoppers whose service may still hold it. A start, a wipe, a
// sign-out and the quit wait for them.
namespace corvessa::desktop::bridge {

// How many threads are at some work, and a wait for the last to end.
class Workers {
 public:
  void enter();
  void leave();
  bool idle();
  // False when some are still at work after `limit`.
  bool wait_idle_for(std::chrono::milliseconds limit);
  void wait_idle();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

struct Work {
  Workers starters;
  Workers stoppers;
};

// Those of `app`'s handle, for the life of the process; shared with the
// threads, which hold no handle of their own while they stop a service.
std::shared_ptr<Work> work_of(const App& app);

// Whether a start, a stop or a wipe is still at work on some thread, or a
// service runs.
bool at_work(App& app);

}  // namespace corvessa::desktop::bridge
