#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/dns_cache.h"

namespace corvessa::http::testing {

// A name resolver for tests: every name answers 127.0.0.1 with its port
// unless an answer is scripted; lookups can be held back or slowed down.
class ScriptedLookup final : public Lookup {
 public:
  std::expected<std::vector<SocketAddress>, OsError> lookup(const std::string& name) override;

  // The answer of every later lookup; absent restores the loopback answer.
  void answer(std::optional<std::expected<std::vector<SocketAddress>, OsError>> answer);
  void set_delay(std::chrono::milliseconds delay);
  // While held, lookups wait (after being counted) until `release`.
  void hold();
  void release();

  int calls() const { return calls_.load(); }
  // Waits up to two seconds for `count` lookups to have started.
  bool wait_for_calls(int count) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::optional<std::expected<std::vector<SocketAddress>, OsError>> answer_;
  std::chrono::milliseconds delay_{0};
  bool held_ = false;
  std::atomic<int> calls_{0};
};

}  // namespace corvessa::http::testing
