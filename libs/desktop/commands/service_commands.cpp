#include "desktop/commands/service_commands.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer status(CommandContext&, const Args&) { return not_built(); }
Answer restart_service(CommandContext&, const Args&) { return not_built(); }
Answer send_command(CommandContext&, const Args&) { return not_built(); }
Answer pending_mass_changes(CommandContext&, const Args&) { return not_built(); }
Answer selection_view(CommandContext&, const Args&) { return not_built(); }
Answer set_selection(CommandContext&, const Args&) { return not_built(); }
Answer set_workspace_selected(CommandContext&, const Args&) { return not_built(); }
Answer set_share_selected(CommandContext&, const Args&) { return not_built(); }
Answer plesk_backup_choice(CommandContext&, const Args&) { return not_built(); }
Answer set_plesk_backup_selected(CommandContext&, const Args&) { return not_built(); }
Answer get_protection(CommandContext&, const Args&) { return not_built(); }
Answer set_protection(CommandContext&, const Args&) { return not_built(); }
Answer open_protection_dialog(CommandContext&, const Args&) { return not_built(); }
Answer recent_activity(CommandContext&, const Args&) { return not_built(); }
Answer attention(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
