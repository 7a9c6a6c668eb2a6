#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace corvessa::service {

// Runs `operation` on a thread of its own and waits for its result at most
// `timeout`; none when it took longer. The thread is detached and runs on
// to its end, so the operation must own (or share) everything it uses.
template <class F>
std::optional<std::invoke_result_t<F>> call_within(std::chrono::milliseconds timeout, F operation) {
  using Result = std::invoke_result_t<F>;
  struct Mailbox {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<Result> result;
  };
  auto mailbox = std::make_shared<Mailbox>();
  std::thread([mailbox, operation = std::move(operation)]() mutable {
    std::optional<Result> result;
    try {
      result.emplace(operation());
    } catch (...) {
      // An operation that ends without a result answers none.
    }
    std::lock_guard lock(mailbox->mutex);
    mailbox->result = std::move(result);
    mailbox->done = true;
    mailbox->ready.notify_all();
  }).detach();

  std::unique_lock lock(mailbox->mutex);
  if (!mailbox->ready.wait_for(lock, timeout, [&] { return mailbox->done; })) return std::nullopt;
  return std::move(mailbox->result);
}

}  // namespace corvessa::service
