/*
 * Declares the handlers that are run by command name, such as "send_command"; each takes the
 * calling context and the parsed arguments and gives back an Answer, which holds either a value or
 * an error.
 */
#pragma once

#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// The running service: status, commands, selection, protection, activity and attention.
namespace corvessa::desktop::commands {

Answer status(CommandContext& context, const Args& args);
Answer restart_service(CommandContext& context, const Args& args);
// Takes a whole command from a page, but only of the kinds that pages may send; others get a
// plain-text rejection.
Answer send_command(CommandContext& context, const Args& args);
Answer pending_mass_changes(CommandContext& context, const Args& args);
Answer selection_view(CommandContext& context, const Args& args);
Answer set_selection(CommandContext& context, const Args& args);
Answer set_workspace_selected(CommandContext& context, const Args& args);
Answer set_share_selected(CommandContext& context, const Args& args);
Answer plesk_backup_choice(CommandContext& context, const Args& args);
Answer set_plesk_backup_selected(CommandContext& context, const Args& args);
Answer get_protection(CommandContext& context, const Args& args);
// Answers with the protection as saved, which can differ from the one asked for.
Answer set_protection(CommandContext& context, const Args& args);
Answer open_protection_dialog(CommandContext& context, const Args& args);
Answer recent_activity(CommandContext& context, const Args& args);
Answer attention(CommandContext& context, const Args& args);

}  // namespace corvessa::desktop::commands
