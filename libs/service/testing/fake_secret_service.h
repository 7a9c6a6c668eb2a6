#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace corvessa::service::testing {

// A Secret Service of the test's own on the session bus (a `PrivateBus`):
// it owns "org.freedesktop.secrets", has at most the one collection the
// alias "default" names, and answers the prompt of an unlock or a creation
// as the scenario says, as a user at the system's prompt would. "Lock" locks
// the collection at once; a change is announced before its call is answered.
class FakeSecretService {
 public:
  enum class Answer { kDone, kDismissed, kNever };
  struct Scenario {
    // The default collection exists and is locked; else there is none.
    bool collection = true;
    Answer answer = Answer::kDone;
  };

  // Connects and takes the name; `started()` tells whether that worked.
  explicit FakeSecretService(Scenario scenario);
  ~FakeSecretService();
  FakeSecretService(const FakeSecretService&) = delete;
  FakeSecretService& operator=(const FakeSecretService&) = delete;

  bool started() const { return started_; }
  // Prompts shown so far.
  int prompts() const;
  // Calls and property reads served so far, and over how many connections.
  int calls() const;
  std::size_t callers() const;

  // What the bus thread serves from.
  struct State;

 private:
  void serve();

  const std::unique_ptr<State> state_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace corvessa::service::testing
