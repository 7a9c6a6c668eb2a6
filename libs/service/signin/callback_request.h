#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "service/signin/browser_page.h"

// What the browser's return to the loopback listener asks for.
namespace corvessa::service::signin {

struct CallbackVerdict {
  enum class Action {
    // Closed without an answer; the wait goes on.
    kClose,
    // Answered with `status` and `page`; the wait goes on.
    kAnswer,
    // Answered with `status` and `page`; the wait ends with the browser's
    // error in `value`.
    kDenied,
    // The code is in `value`; the connection waits for the outcome's page.
    kCode,
  };

  Action action = Action::kClose;
  int status = 0;
  PageKind page = PageKind::kInvalid;
  bool italian = false;
  std::string value;

  friend bool operator==(const CallbackVerdict&, const CallbackVerdict&) = default;
};

// Whether the first Accept-Language header of the head ranks Italian over
// English; English otherwise.
bool prefers_italian(std::string_view head);

// Judges a request head for the attempt with `state`, listening on
// 127.0.0.1:`port`. Only "GET /callback" with the attempt's state, sent to
// that host and port, is taken.
CallbackVerdict judge_callback(std::string_view head, std::string_view state, std::uint16_t port);

}  // namespace corvessa::service::signin
