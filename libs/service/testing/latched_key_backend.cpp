/*
 * Keeps secrets in a map and sends each get, set and remove through enter and leave, so that a
 * test can stall, fail and count them. enter counts the call, wakes waiters and sleeps while its
 * op is held; leave counts the end and wakes them again. One mutex guards all the state, and one
 * condition variable serves both directions: tests wait on it for counts, calls wait on it for a
 * release. secret and put go round this gate, so a test can look at or seed entries without being
 * counted or held.
 */
#include "service/testing/latched_key_backend.h"

#include <chrono>

#include "base/testing/patience.h"

namespace corvessa::service::testing {

std::optional<std::string> LatchedKeyBackend::enter(Op op, const std::string& account) {
  std::unique_lock lock(mutex_);
  // Counted before the wait below, so that wait_started also sees a call that is still held.
  ++started_[op];
  callers_.insert(std::this_thread::get_id());
  if (op == Op::kGet) ++reads_[account];
  changed_.notify_all();
  changed_.wait(lock, [&] { return !held_.contains(op); });
  // Looked up after the wait, so a failure set or healed while the call was held applies to it.
  auto failure = failures_.find(op);
  if (failure == failures_.end()) return std::nullopt;
  return failure->second;
}

void LatchedKeyBackend::leave(Op op) {
  std::lock_guard lock(mutex_);
  ++finished_[op];
  changed_.notify_all();
}

std::expected<std::optional<std::string>, std::string> LatchedKeyBackend::get(
    const std::string& service, const std::string& account) {
  auto failure = enter(Op::kGet, account);
  // secret locks mutex_ itself, which works because enter has already let it go.
  auto found = secret(service, account);
  leave(Op::kGet);
  if (failure) return std::unexpected(*failure);
  return found;
}

std::expected<void, std::string> LatchedKeyBackend::set(const std::string& service,
                                                        const std::string& account,
                                                        const std::string& secret) {
  auto failure = enter(Op::kSet, account);
  if (!failure) put(service, account, secret);
  leave(Op::kSet);
  if (failure) return std::unexpected(*failure);
  return {};
}

std::expected<void, std::string> LatchedKeyBackend::remove(const std::string& service,
                                                           const std::string& account) {
  auto failure = enter(Op::kRemove, account);
  if (!failure) {
    // This block ends the lock before leave takes the same, non-recursive mutex; without it the
    // call would deadlock.
    std::lock_guard lock(mutex_);
    entries_.erase({service, account});
  }
  leave(Op::kRemove);
  if (failure) return std::unexpected(*failure);
  return {};
}

void LatchedKeyBackend::hold(Op op) {
  // No notify here: a new hold cannot make a waiting condition true.
  std::lock_guard lock(mutex_);
  held_.insert(op);
}

void LatchedKeyBackend::release(Op op) {
  std::lock_guard lock(mutex_);
  held_.erase(op);
  changed_.notify_all();
}

void LatchedKeyBackend::fail(Op op, std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  if (text) {
    failures_[op] = std::move(*text);
  } else {
    failures_.erase(op);
  }
}

bool LatchedKeyBackend::wait_started(Op op, int count) {
  std::unique_lock lock(mutex_);
  // Counts run from construction and are never reset: after two gets, a count of 3 waits for the
  // next one. False means the time ran out.
  return changed_.wait_for(lock, base::testing::patience(), [&] { return started_[op] >= count; });
}

bool LatchedKeyBackend::wait_finished(Op op, int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, base::testing::patience(), [&] { return finished_[op] >= count; });
}

int LatchedKeyBackend::started(Op op) const {
  std::lock_guard lock(mutex_);
  auto it = started_.find(op);
  return it == started_.end() ? 0 : it->second;
}

bool LatchedKeyBackend::called_on(std::thread::id thread) const {
  std::lock_guard lock(mutex_);
  return callers_.contains(thread);
}

int LatchedKeyBackend::reads_of(const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = reads_.find(account);
  return it == reads_.end() ? 0 : it->second;
}

std::optional<std::string> LatchedKeyBackend::secret(const std::string& service,
                                                     const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({service, account});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void LatchedKeyBackend::put(const std::string& service, const std::string& account,
                            std::string secret) {
  std::lock_guard lock(mutex_);
  entries_[{service, account}] = std::move(secret);
}

}  // namespace corvessa::service::testing
