#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/ports/notifier.h"

typedef struct _GCancellable GCancellable;

namespace corvessa::desktop::notify {

// Notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus) under the product's name,
// without actions. `show` only queues: a thread of the notifier's own talks to
// the bus, so a slow or missing server never holds up the caller.
class DbusNotifier final : public Notifier {
 public:
  // Notifications beyond this many waiting are dropped.
  static constexpr std::size_t kMaxWaiting = 16;

  DbusNotifier();
  // Drops what still waits and cuts a call in progress short.
  ~DbusNotifier() override;

  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;

  void show(std::string_view title, std::string_view body) override;

 private:
  struct Notification {
    std::string title;
    std::string body;
  };

  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Notification> waiting_;
  bool stopping_ = false;
  GCancellable* const cancel_;
  std::thread worker_;
};

}  // namespace corvessa::desktop::notify
