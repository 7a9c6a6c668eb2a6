/*
 * Copies the title and body of each `show` call into one list in call order; writing and reading
 * take the same mutex.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "desktop/ports/notifier.h"

namespace corvessa::desktop::testing {

// Keeps every notification shown, from any thread.
class FakeNotifier final : public Notifier {
 public:
  struct Shown {
    std::string title;
    std::string body;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  void show(std::string_view title, std::string_view body) override {
    std::lock_guard lock(mutex_);
    shown_.push_back({std::string(title), std::string(body)});
  }
  // Returns a copy made under the lock, so later `show` calls cannot disturb a caller going
  // through it.
  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

}  // namespace corvessa::desktop::testing
