#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "desktop/app.h"

namespace corvessa::desktop::start {

// Once, on the event-loop thread, when the loop is ready and the main window
// exists: logging, the HTTP layer's proxy and language, the update notice in
// the log, a remote wipe left unconfirmed, the hidden start and the sync
// service. `args` are the process's own arguments.
void setup_app(const std::shared_ptr<App>& app, bool self_updating,
               std::span<const std::string> args);

// Whether this start goes straight to the tray: an account is configured,
// `args` hold "--minimized" and the desktop has a notification area (without
// one the window is minimized instead, so it shows on the taskbar).
bool starts_in_tray(App& app, std::span<const std::string> args);

enum class WindowEvent { kMovedOrResized, kCloseRequested, kFocusGained, kFocusLost };

// On the event-loop thread. A close request is always refused by the shell;
// this decides what happens instead.
void on_window_event(App& app, std::string_view label, WindowEvent event);

// A second launch of the program while this one runs; `args` are its
// arguments, program name included.
void on_second_instance(App& app, std::span<const std::string> args);

// The event loop is ending.
void on_loop_exit(App& app);

}  // namespace corvessa::desktop::start
