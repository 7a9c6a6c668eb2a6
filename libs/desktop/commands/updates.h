#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// Updates of the application.
namespace corvessa::desktop::commands {

Answer update_status(CommandContext& context, const Args& args);
Answer check_updates(CommandContext& context, const Args& args);
Answer install_update(CommandContext& context, const Args& args);

// Puts the program at the path in place of this process; returns only
// when that failed.
using Restart = std::function<std::error_code(const std::filesystem::path&)>;

// install_update with the restart given.
Answer install_update_with(CommandContext& context, const Restart& restart);

}  // namespace corvessa::desktop::commands
