#pragma once

#include "desktop/app.h"
#include "desktop/dispatch/args.h"
#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/reply.h"

// Starting with the session.
namespace corvessa::desktop::commands {

Answer set_autostart(CommandContext& context, const Args& args);

// Switches the autostart entry on, in its refreshed form, or off; failures
// are ignored, as `autostart_enabled` tells the outcome.
void set_autostart_impl(App& app, bool enabled);

// Whether the entry exists; false when no folder for it is known.
bool autostart_enabled(const App& app);

}  // namespace corvessa::desktop::commands
