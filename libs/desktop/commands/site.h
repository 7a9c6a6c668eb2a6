#pragma once

#include <optional>

#include "desktop/app.h"
#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// Links: guides, the archive's web site, purchase and download pages, the account's logo.
namespace corvessa::desktop::commands {

Answer open_link(CommandContext& context, const Args& args);
Answer open_guide(CommandContext& context, const Args& args);
Answer open_shared_guide(CommandContext& context, const Args& args);
Answer open_server_page(CommandContext& context, const Args& args);
Answer open_web(CommandContext& context, const Args& args);
Answer open_account_settings(CommandContext& context, const Args& args);
Answer open_web_link(CommandContext& context, const Args& args);
Answer open_web_folder(CommandContext& context, const Args& args);
Answer open_restore_point(CommandContext& context, const Args& args);
Answer open_purchase(CommandContext& context, const Args& args);
Answer open_download_page(CommandContext& context, const Args& args);
Answer account_logo(CommandContext& context, const Args& args);

// The account the keyring commands work on: the configured one, else the one
// signed in whose first setup has not finished.
std::optional<PendingLogin> current_account(App& app);

}  // namespace corvessa::desktop::commands
