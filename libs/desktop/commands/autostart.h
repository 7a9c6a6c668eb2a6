#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// Starting with the session.
namespace corvessa::desktop::commands {

Answer set_autostart(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
