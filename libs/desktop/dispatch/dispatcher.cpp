#include "desktop/dispatch/dispatcher.h"

#include <functional>
#include <memory>
#include <utility>

#include "desktop/bridge/spawn.h"

namespace corvessa::desktop {
namespace {

// Network and keyring calls take seconds, up to tens of seconds when a server
// does not answer; four of them may overlap before the next one queues.
constexpr std::size_t kWorkers = 4;
// The browser sign-in, a folder or file dialog and a keyring prompt may all
// be open at once, with one to spare for a sign-in still ending.
constexpr std::size_t kUserWaits = 4;

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<App> app, std::span<const CommandRow> table)
    : app_(std::move(app)), table_(table), workers_(kWorkers), user_waits_(kUserWaits) {}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::dispatch(Invoke& invoke) {
  const CommandRow* row = find_command(table_, invoke.command);
  if (row == nullptr) return false;

  Reply reply = std::move(invoke.reply);
  auto args = decode_args(row->name, row->args, invoke.args);
  if (!args) {
    reply.answer(Answer::rejection(std::move(args.error())));
    return true;
  }
  CommandContext context{app_, std::move(invoke.window)};

  switch (row->run) {
    case Run::kSync:
      reply.answer(row->body(context, *args));
      return true;
    case Run::kGuarded: {
      WorkerPool& lane = row->waits_on_user ? user_waits_ : workers_;
      lane.submit(
          [row, context = std::move(context), args = std::move(*args),
           reply = std::move(reply)]() mutable { reply.answer(run_guarded(*row, context, args)); });
      return true;
    }
    case Run::kUnguarded:
      workers_.submit(
          [row, context = std::move(context), args = std::move(*args),
           reply = std::move(reply)]() mutable { reply.answer(row->body(context, args)); });
      return true;
    case Run::kOwnThread: {
      // One each: a second call answers at once rather than queue behind the
      // first, which may be downloading. Without a thread the reply goes
      // unanswered, which answers "internal".
      auto job = std::make_shared<std::move_only_function<void()>>(
          [row, context = std::move(context), args = std::move(*args),
           reply = std::move(reply)]() mutable { reply.answer(row->body(context, args)); });
      (void)bridge::spawn([job] { (*job)(); });
      return true;
    }
  }
  return true;
}

}  // namespace corvessa::desktop
