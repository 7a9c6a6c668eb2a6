#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/json/value.h"
#include "desktop/app.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"
#include "desktop/dispatch/worker_pool.h"

namespace corvessa::desktop {

// One IPC call from a page: the command name, its arguments object, the
// label of the calling window and the responder.
struct Invoke {
  std::string command;
  base::json::Value args;
  std::string window;
  Reply reply;
};

// The single handler of every command of the pages.
class Dispatcher {
 public:
  // Tests give a table of their own bodies: the real ones act on the desktop.
  explicit Dispatcher(std::shared_ptr<App> app,
                      std::span<const CommandRow> table = command_table());
  ~Dispatcher();

  // Called on the event-loop thread. Returns false for a name outside the
  // command table, leaving `invoke` untouched for the shell to reject;
  // otherwise takes the invoke and answers it, now or from a worker.
  bool dispatch(Invoke& invoke);

 private:
  std::shared_ptr<App> app_;
  std::span<const CommandRow> table_;
  // The asynchronous commands' lanes: commands that wait on the user (a
  // dialog, a keyring prompt, the browser sign-in) hold their threads for
  // minutes, so they never share threads with the others. Declared last so
  // that the workers are joined before anything else goes.
  WorkerPool workers_;
  WorkerPool user_waits_;
};

}  // namespace corvessa::desktop
