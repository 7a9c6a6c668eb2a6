#pragma once

#include <string_view>

#include "desktop/app.h"

// The main window's three helpers; callable from any thread.
namespace corvessa::desktop::main_window {

// Unminimizes, shows and focuses the window "main", when it exists.
void show(App& app);

// Shows the main window and sends both pages the event "navigate" with the
// screen's name ("settings", "logout", "upload_guard", "mass_change").
void navigate(App& app, std::string_view screen);

// Stops the sync service, waiting for it at most 5 s, and ends the
// application with status 0 once the event loop has wound down.
void quit(App& app);

}  // namespace corvessa::desktop::main_window
