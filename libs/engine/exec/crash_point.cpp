#include "engine/exec/crash_point.h"

#include <unistd.h>

#include <utility>

namespace corvessa::engine::exec {
namespace {

// Armed only in a test's forked child, before its engine runs.
std::string& armed() {
  static std::string point;
  return point;
}

}  // namespace

void crash_point(std::string_view name) {
  if (!armed().empty() && armed() == name) _exit(kCrashExitStatus);
}

void arm_crash_point(std::string name) { armed() = std::move(name); }

}  // namespace corvessa::engine::exec
