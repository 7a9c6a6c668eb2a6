#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "desktop/dispatch/reply.h"

namespace corvessa::desktop::testing {

// The page's end of invokes: keeps every answer that reached it, in order.
class AnswerLog {
 public:
  // A responder whose answers land in this log.
  Reply reply(std::shared_ptr<UiThread> ui) {
    return Reply(std::move(ui), std::make_unique<Sink>(state_));
  }

  std::vector<Answer> answers() const {
    std::lock_guard lock(state_->mutex);
    return state_->answers;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<Answer> answers;
  };
  class Sink final : public ReplySink {
   public:
    explicit Sink(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void send(const Answer& answer) override {
      std::lock_guard lock(state_->mutex);
      state_->answers.push_back(answer);
    }

   private:
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvessa::desktop::testing
