#pragma once

#include <filesystem>
#include <optional>

#include "desktop/app.h"
#include "desktop/window_size/geometry.h"

// The main window's size, place and maximized state across runs, kept in
// "finestra.json" beside the settings. All on the event-loop thread.
namespace corvessa::desktop::window_size {

// None when there is no configuration folder.
std::optional<std::filesystem::path> path(const App& app);

// Puts the main window back where the file says, when a monitor still shows
// its title bar; else centres it with the default size.
void place(App& app);

// Records the main window's geometry after a move or resize and writes it,
// at most once a second; a minimized window is not recorded.
void track(App& app);

// Writes the last recorded geometry now, unless it is written already.
void save_now(App& app);

// Writes the file through a temporary one; every failure is ignored.
void write(const App& app, const Geometry& geometry);

}  // namespace corvessa::desktop::window_size
