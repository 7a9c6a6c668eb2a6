#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/events.h"

namespace corvessa::engine::testing {

// Keeps every event and log line it is given, in order, for a test to look
// at.
class RecordingSink final : public events::EventSink {
 public:
  void emit(events::EngineEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  void log(std::string_view line) override {
    std::lock_guard lock(mutex_);
    logged_.emplace_back(line);
  }

  std::vector<std::string> logged() const {
    std::lock_guard lock(mutex_);
    return logged_;
  }

  std::vector<events::EngineEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The events of one kind, e.g. of<EngineEvent::ItemSynced>().
  template <class E>
  std::vector<E> of() const {
    std::lock_guard lock(mutex_);
    std::vector<E> out;
    for (const events::EngineEvent& event : events_) {
      if (const E* match = event.get_if<E>()) out.push_back(*match);
    }
    return out;
  }

  // The events so far, forgetting them.
  std::vector<events::EngineEvent> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<events::EngineEvent> events_;
  std::vector<std::string> logged_;
};

}  // namespace corvessa::engine::testing
