#pragma once

#include <span>
#include <string>

namespace corvessa::app {

// Runs the application "it.corvessa.desktop" with the process's arguments
// and returns its exit status: 0 after a quit, and for a second launch once
// the running instance has its arguments; 101 when it cannot start.
int run_application(std::span<const std::string> args, bool self_updating);

}  // namespace corvessa::app
