#pragma once

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>

#include "desktop/bridge/start.h"
#include "service/service_error.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::testing {

// A service start caught in the middle of its work: each attempt waits
// until `release`, then fails with "network".
class HeldStart {
 public:
  HeldStart() = default;
  HeldStart(const HeldStart&) = delete;
  HeldStart& operator=(const HeldStart&) = delete;
  // A starter left waiting would outlive the test.
  ~HeldStart() { release(); }

  bridge::StartParts parts() const {
    return {.start =
                [state = state_](const std::shared_ptr<App>&, const settings::Account&) {
                  std::unique_lock lock(state->mutex);
                  ++state->calls;
                  state->changed.notify_all();
                  state->changed.wait(lock, [&] { return state->released; });
                  return bridge::StartResult(std::unexpected(
                      service::ServiceError(service::ServiceError::Kind::kNetwork)));
                },
            .secret_service_missing = [] { return false; }};
  }
  // True once an attempt waits, within the deadline of `eventually`.
  bool began() const {
    return service::testing::ServiceSetup::eventually([&] { return calls() > 0; });
  }
  int calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvessa::desktop::testing
