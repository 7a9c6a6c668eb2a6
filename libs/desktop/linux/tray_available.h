#pragma once

// Whether the session bus lists "org.kde.StatusNotifierWatcher", the
// notification area's watcher; also true when the names cannot be listed.
// Asked on first use and kept for the life of the process.
namespace corvessa::desktop::linux {

bool tray_available();

// The same question, asked now.
bool ask_bus_for_tray();

}  // namespace corvessa::desktop::linux
