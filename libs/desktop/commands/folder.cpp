#include "desktop/commands/folder.h"

#include "desktop/commands/not_built.h"

namespace corvessa::desktop::commands {

Answer default_folder(CommandContext&, const Args&) { return not_built(); }
Answer check_setup_folder(CommandContext&, const Args&) { return not_built(); }
Answer check_change_folder(CommandContext&, const Args&) { return not_built(); }
Answer pick_folder(CommandContext&, const Args&) { return not_built(); }
Answer finish_setup(CommandContext&, const Args&) { return not_built(); }
Answer change_folder(CommandContext&, const Args&) { return not_built(); }
Answer open_folder(CommandContext&, const Args&) { return not_built(); }
Answer reveal_path(CommandContext&, const Args&) { return not_built(); }

}  // namespace corvessa::desktop::commands
