#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "desktop/app.h"
#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// The diagnostics report and the log.
namespace corvessa::desktop::commands {

Answer diagnostics(CommandContext& context, const Args& args);
Answer save_log(CommandContext& context, const Args& args);
Answer save_diagnostics(CommandContext& context, const Args& args);

// What the user hands to support: the application, this computer, the
// account's state and the tail of the log files; e-mail addresses masked.
// Creates the device identifier if there is none yet.
std::string diagnostics(App& app);
std::string diagnostics(App& app, std::span<const std::filesystem::path> logs);

// Every log file, e-mail addresses masked.
std::string masked_log(std::span<const std::filesystem::path> logs);

}  // namespace corvessa::desktop::commands
