#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "app/shell.h"

namespace corvessa::app::tray {

// The panel beside the tray icon: 340 x 440 logical pixels, fixed.
WindowSpec panel_spec(std::string_view title);

// Makes a freshly opened, still hidden window the panel: no frame, above the
// others, out of the taskbar and the pager, and not focused when it maps.
void make_panel(GtkWindow* window);

}  // namespace corvessa::app::tray
