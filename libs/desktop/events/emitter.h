#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "desktop/ports/ui_thread.h"
#include "desktop/ports/web_views.h"

namespace corvessa::desktop {

// Carries events from any thread to both pages. Events wait in one queue and
// reach the pages in batches, so a burst costs the event loop a few calls
// instead of one per event; an event that only replaces an earlier value
// (transfer progress of a perimeter, "service-changed", "update-status")
// takes the place of the one still waiting.
class EventEmitter {
 public:
  // At most this many events go to the pages in one call of the event loop.
  static constexpr std::size_t kBatch = 256;

  EventEmitter(std::shared_ptr<UiThread> ui, std::shared_ptr<WebViews> views);

  void emit(std::string name, base::json::Value payload = nullptr);

 private:
  struct Pending {
    WebEvent event;
    // Replaced by a newer event of the same key.
    bool replaced = false;
  };

  static std::optional<std::string> replace_key(std::string_view name,
                                                const base::json::Value& payload);
  // On the event-loop thread.
  void flush();

  const std::shared_ptr<UiThread> ui_;
  const std::shared_ptr<WebViews> views_;
  std::mutex mutex_;
  std::deque<Pending> pending_;
  // The sequence number of `pending_.front()`; numbers grow by one per event.
  std::uint64_t front_seq_ = 0;
  // The newest waiting event of each key, by sequence number.
  std::map<std::string, std::uint64_t, std::less<>> newest_;
  bool flush_posted_ = false;
};

}  // namespace corvessa::desktop
