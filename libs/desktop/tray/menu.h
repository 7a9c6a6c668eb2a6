#pragma once

#include "desktop/app.h"
#include "desktop/ports/tray.h"
#include "desktop/text/lang.h"
#include "desktop/tray/view.h"

namespace corvessa::desktop::tray {

// The menu for `view`: the status line, the windows, folder and site, one
// item per web to-do entry ("todo." and the kind), sync now, settings,
// sign-out when signed in, pause or resume, and quit.
TrayMenu build_menu(App& app, const TrayView& view, ui_text::Lang lang);

}  // namespace corvessa::desktop::tray
