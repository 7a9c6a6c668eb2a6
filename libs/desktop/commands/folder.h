#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// The synchronised folder: proposing, checking, picking, adopting and opening it.
namespace corvessa::desktop::commands {

Answer default_folder(CommandContext& context, const Args& args);
Answer check_setup_folder(CommandContext& context, const Args& args);
Answer check_change_folder(CommandContext& context, const Args& args);
Answer pick_folder(CommandContext& context, const Args& args);
Answer finish_setup(CommandContext& context, const Args& args);
Answer change_folder(CommandContext& context, const Args& args);
Answer open_folder(CommandContext& context, const Args& args);
Answer reveal_path(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
