/*
 * Command bodies that tell whether there is a trash, list a page of it and restore items, given
 * arguments already decoded.
 */
#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// The archive's trash.
namespace corvessa::desktop::commands {

Answer trash_available(CommandContext& context, const Args& args);
Answer trash_list(CommandContext& context, const Args& args);
Answer trash_restore(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
