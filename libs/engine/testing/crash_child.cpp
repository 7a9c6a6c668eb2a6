/*
 * Forks, arms the crash point in the child alone, and turns the way the child ended into one
 * integer; -1 also covers a failed fork.
 */
#include "engine/testing/crash_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/exec/crash_point.h"

namespace corvessa::engine::testing {

int run_until_crash(std::string_view point, const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    exec::arm_crash_point(std::string(point));
    body();
    // Skips exit handlers and the flush of stdio buffers copied from the parent.
    _exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace corvessa::engine::testing
