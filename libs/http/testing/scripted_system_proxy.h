#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <string>

#include "http/proxy.h"

namespace corvessa::http::testing {

// The system's proxy configuration as a test scripts it: a fixed answer, a
// failure text, a query that throws, or one held back until released.
class ScriptedSystemProxy final : public SystemProxy {
 public:
  explicit ScriptedSystemProxy(
      std::expected<SystemAnswer, std::string> answer = SystemNotConfigured{})
      : answer_(std::move(answer)) {}

  std::expected<SystemAnswer, std::string> query(const std::string& target) override;

  void set_answer(std::expected<SystemAnswer, std::string> answer);
  void set_throws(bool throws);
  void hold();
  void release();

  int calls() const { return calls_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::expected<SystemAnswer, std::string> answer_;
  bool throws_ = false;
  bool held_ = false;
  std::atomic<int> calls_{0};
};

}  // namespace corvessa::http::testing
