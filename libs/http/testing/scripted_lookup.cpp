/*
 * Lookups are answered from a script that tests change at run time. Each lookup counts itself
 * before it waits, so `wait_for_calls` can see one that is held, then copies the delay and answer
 * under the mutex and sleeps without it, leaving the setters and other lookups free meanwhile.
 */
#include "http/testing/scripted_lookup.h"

#include <thread>

#include "base/testing/patience.h"

namespace corvessa::http::testing {

std::expected<std::vector<SocketAddress>, OsError> ScriptedLookup::lookup(const std::string& name) {
  ++calls_;
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return !held_; });
  const auto delay = delay_;
  auto answer = answer_;
  lock.unlock();
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  if (answer) return *answer;
  // The port is what follows the last ':', so "a.test:8080" gives 8080. Without a colon, npos + 1
  // wraps to 0 and the whole name is parsed; `std::stoi` throws if it does not start with a
  // number.
  const auto port = static_cast<std::uint16_t>(std::stoi(name.substr(name.rfind(':') + 1)));
  return std::vector<SocketAddress>{{.ip = "127.0.0.1", .port = port}};
}

void ScriptedLookup::answer(
    std::optional<std::expected<std::vector<SocketAddress>, OsError>> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void ScriptedLookup::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void ScriptedLookup::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void ScriptedLookup::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

bool ScriptedLookup::wait_for_calls(int count) const {
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  while (calls_.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace corvessa::http::testing
