#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/json/parse.h"
#include "desktop/app.h"
#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

namespace corvessa::desktop::commands::testing {

// A command of the real table run as the dispatcher runs it, without the
// event loop in between: its arguments decoded from `args` by its row, its
// body called on this thread (guarded rows under their guard). A bad
// argument answers the decoding's plain-text rejection.
inline Answer run_command(const std::shared_ptr<App>& app, std::string_view name,
                          std::string_view args = "{}", std::string window = "main") {
  const CommandRow* row = find_command(command_table(), name);
  EXPECT_NE(row, nullptr) << name;
  if (row == nullptr) return Answer::rejection("no such command");
  auto json = base::json::parse(args);
  EXPECT_TRUE(json.has_value()) << args;
  if (!json) return Answer::rejection("arguments are no JSON");
  auto decoded = decode_args(name, row->args, *json);
  if (!decoded) return Answer::rejection(decoded.error());
  CommandContext context{.app = app, .window = std::move(window)};
  if (row->run == Run::kGuarded) return run_guarded(*row, context, *decoded);
  return row->body(context, *decoded);
}

}  // namespace corvessa::desktop::commands::testing
