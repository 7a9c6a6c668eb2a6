#pragma once

#include <optional>
#include <string>

#include "desktop/app.h"

namespace corvessa::desktop::linux {

// For a second launch: presents the main window with the launch's
// activation token, when it brought one; when the window still lacks the
// focus 0.8 s later, tells the user in a notification that the program is
// already open. From any thread; the window is touched on the event-loop
// thread only.
void raise_or_tell(App& app, std::optional<std::string> token);

}  // namespace corvessa::desktop::linux
