#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace corvessa::engine::exec {

// An unbounded queue between threads that closes: when `close` is called,
// or when the last of `senders` registered senders has left. Receivers then
// take what is left and see the end.
template <class T>
class Channel {
 public:
  explicit Channel(std::size_t senders = 1) : senders_(senders) {}

  // False when the channel is closed; the value is dropped.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  // Waits for the next value; none once the channel is closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  // Waits until a value or the end is there, at most `timeout`; false when
  // the time ran out first.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
  }

  // The next value if one is waiting; never waits.
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // One sender is done; the last one closes the channel.
  void leave() {
    {
      std::lock_guard lock(mutex_);
      if (senders_ > 0 && --senders_ > 0) return;
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  std::size_t senders_;
  bool closed_ = false;
};

}  // namespace corvessa::engine::exec
