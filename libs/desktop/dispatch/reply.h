#pragma once

#include <memory>
#include <string>

#include "base/json/value.h"
#include "desktop/ports/ui_thread.h"
#include "service/service_error.h"

namespace corvessa::desktop {

// What one invoke gets back. The page receives it as {"ok": value} or
// {"err": value}, where an error value is a `ServiceError` object or, for an
// unknown command or a bad argument, a plain string.
struct Answer {
  bool ok = true;
  base::json::Value value;

  static Answer success(base::json::Value value) { return {true, std::move(value)}; }
  static Answer failure(const service::ServiceError& error);
  static Answer rejection(std::string text) { return {false, std::move(text)}; }

  // {"ok":...} or {"err":...}, compact.
  std::string envelope() const;

  friend bool operator==(const Answer&, const Answer&) = default;
};

// The shell's side of an invoke: hands the answer to the page. Called once,
// on the event-loop thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void send(const Answer& answer) = 0;
};

// The one-shot responder of an invoke. Whichever thread answers, the answer
// reaches the page on the event-loop thread, exactly once; a reply dropped
// unanswered (a job that died) answers "internal".
class Reply {
 public:
  Reply(std::shared_ptr<UiThread> ui, std::unique_ptr<ReplySink> sink);
  Reply(Reply&&) noexcept = default;
  // A reply replaced before it answered answers "internal" first.
  Reply& operator=(Reply&& other) noexcept;
  ~Reply();

  void answer(Answer answer);
  bool answered() const { return sink_ == nullptr; }

 private:
  std::shared_ptr<UiThread> ui_;
  std::unique_ptr<ReplySink> sink_;
};

}  // namespace corvessa::desktop
