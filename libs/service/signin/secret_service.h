#pragma once

#include <array>
#include <chrono>
#include <string_view>

#include "base/json/enum.h"

// Why the desktop keyring cannot be used, and its repair through the Secret
// Service's own prompt. A repair speaks over a private session-bus connection
// of its own, so that a dismissed prompt can be told from a completed one.
namespace corvessa::service::signin {

enum class SecretState { kOk, kNoService, kNoCollection, kLocked, kUnknown };
enum class SecretFixOutcome { kDone, kDismissed, kTimedOut, kFailed };

// True when no Secret Service runs on the session bus and none can be
// started; a bus that cannot be queried does not count as missing.
bool secret_service_missing();

// Cheap when asked again: the readings share one connection, and the last
// one stands until the service or the bus announces a change.
SecretState secret_state();

// Unlocks the default collection when `unlock` is set, else creates it,
// waiting for the user's answer to the prompt until `deadline` has passed.
SecretFixOutcome secret_fix(bool unlock, std::chrono::milliseconds deadline);

}  // namespace corvessa::service::signin

namespace corvessa::base::json {

template <>
struct EnumTraits<service::signin::SecretState> {
  static constexpr std::array<std::string_view, 5> names{"ok", "no_service", "no_collection",
                                                         "locked", "unknown"};
};

template <>
struct EnumTraits<service::signin::SecretFixOutcome> {
  static constexpr std::array<std::string_view, 4> names{"done", "dismissed", "timed_out",
                                                         "failed"};
};

}  // namespace corvessa::base::json
