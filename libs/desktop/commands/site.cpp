#include "desktop/commands/site.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer open_link(CommandContext&, const Args&) { return not_built(); }
Answer open_guide(CommandContext&, const Args&) { return not_built(); }
Answer open_shared_guide(CommandContext&, const Args&) { return not_built(); }
Answer open_server_page(CommandContext&, const Args&) { return not_built(); }
Answer open_web(CommandContext&, const Args&) { return not_built(); }
Answer open_account_settings(CommandContext&, const Args&) { return not_built(); }
Answer open_web_link(CommandContext&, const Args&) { return not_built(); }
Answer open_web_folder(CommandContext&, const Args&) { return not_built(); }
Answer open_restore_point(CommandContext&, const Args&) { return not_built(); }
Answer open_purchase(CommandContext&, const Args&) { return not_built(); }
Answer open_download_page(CommandContext&, const Args&) { return not_built(); }
Answer account_logo(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
