#pragma once

#include <expected>
#include <memory>
#include <string>

#include "desktop/app.h"

// The tray icon "principale": its picture, tooltip and menu follow the
// service's state. On the event-loop thread only.
namespace corvessa::desktop::tray {

// Puts the icon in the notification area, its menu choices going to
// `on_menu` and its left clicks to `toggle_panel`.
std::expected<void, std::string> create(const std::shared_ptr<App>& app);

// Brings picture, tooltip and menu up to date, and tells the pages
// "service-changed". Without an icon only the pages hear of it.
void refresh(App& app);

}  // namespace corvessa::desktop::tray
