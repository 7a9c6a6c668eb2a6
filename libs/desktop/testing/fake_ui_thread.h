#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "desktop/ports/ui_thread.h"

namespace corvessa::desktop::testing {

// An event loop that runs posted tasks only when the test says so, on the
// test's thread. Safe to post to from any thread.
class FakeUiThread final : public UiThread {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void exit_loop() override {
    std::lock_guard lock(mutex_);
    exit_asked_ = true;
  }

  // Runs tasks, those they post included, until none is left; how many ran.
  int run_all() {
    int ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran;
    }
  }
  // Runs only the tasks waiting now, not those they post; how many ran.
  int run_waiting() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(tasks_);
    }
    for (auto& task : now) task();
    return static_cast<int>(now.size());
  }
  bool exit_asked() const {
    std::lock_guard lock(mutex_);
    return exit_asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool exit_asked_ = false;
};

}  // namespace corvessa::desktop::testing
