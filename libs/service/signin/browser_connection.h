#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

// Reading and answering the browser connections of the loopback listener.
namespace corvessa::service::signin {

inline constexpr std::chrono::seconds kHeadWindow{5};
inline constexpr std::chrono::seconds kWriteTimeout{5};
inline constexpr std::size_t kHeadLimit = 16384;

// One connection whose request head is still arriving. Reads never block,
// so that many connections share one poll loop, each within its own
// `kHeadWindow` and `kHeadLimit`.
class IncomingRequest {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Progress {
    // Nothing more to read now; the head is not complete.
    kReading,
    // The head up to its blank line, or as far as it came before a read
    // failed or the peer stopped: it is to be judged.
    kArrived,
    // Too long without its blank line: closed unanswered.
    kDropped,
  };

  // `stream` is made non-blocking.
  IncomingRequest(platform::UniqueFd stream, Clock::time_point now);

  Progress read_available();
  bool expired(Clock::time_point now) const { return now >= deadline_; }
  Clock::time_point deadline() const { return deadline_; }
  int fd() const { return stream_.get(); }
  const std::string& head() const { return head_; }
  // Blocking again, with the write time-out, for the answer.
  platform::UniqueFd take_for_answer();

 private:
  platform::UniqueFd stream_;
  Clock::time_point deadline_;
  std::string head_;
};

// One write; a closed tab neither raises SIGPIPE nor counts as a failure.
void send_response(int fd, std::string_view response);

}  // namespace corvessa::service::signin
