#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace corvessa::desktop::bridge {

// Runs `task` on a detached thread; false when the system refuses one, and
// `task` was then dropped unrun.
template <class F>
bool spawn(F&& task) {
  try {
    std::thread(std::forward<F>(task)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace corvessa::desktop::bridge
