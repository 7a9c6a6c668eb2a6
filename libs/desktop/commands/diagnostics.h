#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// The diagnostics report and the log.
namespace corvessa::desktop::commands {

Answer diagnostics(CommandContext& context, const Args& args);
Answer save_log(CommandContext& context, const Args& args);
Answer save_diagnostics(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
