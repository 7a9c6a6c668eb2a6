#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "service/signin/key_backend.h"

namespace corvessa::service::testing {

// A keyring in memory whose calls tests can hold back (as an open unlock
// window would) and make fail.
class LatchedKeyBackend final : public signin::KeyBackend {
 public:
  enum class Op { kGet, kSet, kRemove };

  std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                             const std::string& account) override;
  std::expected<void, std::string> set(const std::string& service, const std::string& account,
                                       const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& service,
                                          const std::string& account) override;

  // Calls of `op` wait from now on until `release(op)`.
  void hold(Op op);
  void release(Op op);
  // Calls of `op` fail with `text`; absent heals them.
  void fail(Op op, std::optional<std::string> text);
  // Blocks until `count` calls of `op` have begun, at most two seconds.
  bool wait_started(Op op, int count);

  // Blocks until `count` calls of `op` have returned, at most two seconds.
  bool wait_finished(Op op, int count);

  int started(Op op) const;
  // Whether a call of any kind was made on `thread`.
  bool called_on(std::thread::id thread) const;
  // Reads of `account` begun so far.
  int reads_of(const std::string& account) const;
  std::optional<std::string> secret(const std::string& service, const std::string& account) const;
  void put(const std::string& service, const std::string& account, std::string secret);

 private:
  // Counts the call and waits while `op` is held; the failure text, if any.
  std::optional<std::string> enter(Op op, const std::string& account);
  void leave(Op op);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::set<Op> held_;
  std::map<Op, std::string> failures_;
  std::map<Op, int> started_;
  std::map<Op, int> finished_;
  std::set<std::thread::id> callers_;
  std::map<std::string, int> reads_;
};

}  // namespace corvessa::service::testing
