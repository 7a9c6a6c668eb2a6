#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/text/lang.h"

namespace corvessa::desktop::tray {

// The application's name and the status line, with the number of files to
// check when there are any.
std::string tooltip(ui_text::Lang lang, std::string_view status, std::size_t attention);

}  // namespace corvessa::desktop::tray
