#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/gtk_loop.h"
#include "app/testing/status_notifier_watcher.h"
#include "base/testing/patience.h"

namespace corvessa::app::testing {

// The notification area's watcher on a thread of its own, so that the
// program's tray registers while the caller waits on something else.
class WatcherThread {
 public:
  WatcherThread()
      : thread_([this] {
          // A context of its own: the sources of the caller's thread, WebKit's
          // among them, must run on that thread alone.
          GMainContext* context = g_main_context_new();
          g_main_context_push_thread_default(context);
          {
            TestWatcher watcher;
            watcher_ = &watcher;
            ready_ = true;
            run_until([&] { return stopping_.load(); }, std::chrono::hours(24));
            watcher_ = nullptr;
          }
          g_main_context_pop_thread_default(context);
          g_main_context_unref(context);
        }) {
    const auto until = std::chrono::steady_clock::now() + base::testing::patience();
    while (!ready_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~WatcherThread() {
    stopping_ = true;
    thread_.join();
  }
  WatcherThread(const WatcherThread&) = delete;
  WatcherThread& operator=(const WatcherThread&) = delete;

  bool owned() const { return watcher_ != nullptr && watcher_->owned(); }
  // The bus name of the item last registered, once there is one.
  std::optional<std::string> item() const {
    const std::vector<std::string> registered = watcher_->registered();
    if (registered.empty()) return std::nullopt;
    return registered.back();
  }

 private:
  std::atomic<bool> ready_{false};
  std::atomic<bool> stopping_{false};
  TestWatcher* watcher_ = nullptr;
  std::thread thread_;
};

}  // namespace corvessa::app::testing
