#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// Updates of the application.
namespace corvessa::desktop::commands {

Answer update_status(CommandContext& context, const Args& args);
Answer check_updates(CommandContext& context, const Args& args);
Answer install_update(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
