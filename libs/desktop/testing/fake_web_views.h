#pragma once

#include <span>
#include <vector>

#include "desktop/ports/web_views.h"

namespace corvessa::desktop::testing {

// Pages that keep every event they were sent, and the size of each batch.
class FakeWebViews final : public WebViews {
 public:
  void emit(std::span<const WebEvent> events) override {
    batches_.push_back(events.size());
    received_.insert(received_.end(), events.begin(), events.end());
  }

  const std::vector<WebEvent>& received() const { return received_; }
  const std::vector<std::size_t>& batches() const { return batches_; }

 private:
  std::vector<WebEvent> received_;
  std::vector<std::size_t> batches_;
};

}  // namespace corvessa::desktop::testing
