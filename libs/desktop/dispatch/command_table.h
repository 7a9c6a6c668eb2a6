#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app.h"
#include "desktop/dispatch/args.h"
#include "desktop/dispatch/reply.h"

namespace corvessa::desktop {

// What a command's body gets besides its arguments.
struct CommandContext {
  std::shared_ptr<App> app;
  // The label of the calling window ("main" or "pannello").
  std::string window;
};

using Body = Answer (*)(CommandContext& context, const Args& args);

// Where and how a command's body runs.
enum class Run {
  // On the event-loop thread, answered before the dispatcher returns.
  kSync,
  // On a worker; an exception escaping the body answers "internal".
  kGuarded,
  // On a worker, without the guard: check_updates, whose body always has an
  // answer of its own.
  kUnguarded,
  // install_update, on a thread of its own, so that it never queues behind
  // the other commands.
  kOwnThread,
};

struct CommandRow {
  std::string_view name;
  // In decoding order.
  std::vector<ArgSpec> args;
  Run run = Run::kSync;
  Body body = nullptr;
  // A guarded body that holds its worker while the user answers a native
  // dialog, a keyring prompt or the browser sign-in; such bodies share a lane
  // of their own so that they never starve the others.
  bool waits_on_user = false;
  // Every failure answers null, the guard's included (legal_pages).
  bool failure_is_null = false;
};

// The 73 commands of the pages.
std::span<const CommandRow> command_table();

// The row whose name is exactly `name`, byte for byte; null for any other.
const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name);

// Runs a guarded row's body, catching whatever escapes it.
Answer run_guarded(const CommandRow& row, CommandContext& context, const Args& args);

}  // namespace corvessa::desktop
