#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "desktop/app.h"
#include "desktop/ports/tray.h"

// The panel window "pannello" beside the tray icon. On the event-loop
// thread only.
namespace corvessa::desktop::tray {

// A click this soon after the panel lost the focus is the click that took
// it away, and leaves the panel closed.
inline constexpr std::uint64_t kBlurClickMs = 400;

// Builds the panel, hidden, titled in the settings' language; on a loss of
// focus it remembers the instant and hides.
std::expected<void, std::string> create_panel(App& app);

void hide_panel(App& app);

// A left click on the icon: hides the open panel, or shows it beside the
// icon and gives it the focus. Without a panel the main window comes instead.
void toggle_panel(App& app, const IconRect& icon);

}  // namespace corvessa::desktop::tray
