/*
 * Proxy queries get a scripted result whatever their target. Each one counts itself, waits while
 * held, and only then reads the throw flag and the answer, so a test can change either while the
 * query is blocked.
 */
#include "http/testing/scripted_system_proxy.h"

#include <stdexcept>

namespace corvessa::http::testing {

std::expected<SystemAnswer, std::string> ScriptedSystemProxy::query(const std::string&) {
  ++calls_;
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return !held_; });
  // Takes precedence over the answer, which stays stored for later queries.
  if (throws_) throw std::runtime_error("rotto");
  return answer_;
}

void ScriptedSystemProxy::set_answer(std::expected<SystemAnswer, std::string> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void ScriptedSystemProxy::set_throws(bool throws) {
  std::lock_guard lock(mutex_);
  throws_ = throws;
}

void ScriptedSystemProxy::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void ScriptedSystemProxy::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

}  // namespace corvessa::http::testing
