#pragma once

#include <memory>
#include <string_view>

#include "desktop/app.h"

namespace corvessa::desktop::tray {

// Runs the action of the tray menu's item `id`; an unknown id, the status
// line included, does nothing. On the event-loop thread.
void on_menu(const std::shared_ptr<App>& app, std::string_view id);

}  // namespace corvessa::desktop::tray
