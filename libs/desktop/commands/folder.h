#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "desktop/app.h"
#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"
#include "service/service_error.h"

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

// "local_folder" for a folder that may never be synchronised: the system's
// folders, the home folder itself and those overlapping the application's own.
std::expected<void, service::ServiceError> validate_folder(App& app,
                                                           const std::filesystem::path& folder);

// Whether the first setup of this account may take `folder`.
std::expected<void, service::ServiceError> login_folder_check(App& app, std::string_view server_url,
                                                              std::string_view email,
                                                              const std::filesystem::path& folder);

// Opens the configured folder in the file manager, if there is one; the tray
// menu's entry too.
void open_folder_impl(App& app);

}  // namespace corvessa::desktop::commands
