#pragma once

#include <utility>

namespace corvessa::desktop::bridge {

// `call()`, or `fallback` when an exception escapes it: a broken invariant
// or a failed allocation inside the service must not take the caller down.
template <class F, class T>
T or_on_failure(F&& call, T fallback) {
  try {
    return std::forward<F>(call)();
  } catch (...) {
    return fallback;
  }
}

// `call()`, with whatever escapes it dropped.
template <class F>
void ignoring_failure(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (...) {
    // Nothing to report to: the caller goes on as if the call had done nothing.
  }
}

}  // namespace corvessa::desktop::bridge
