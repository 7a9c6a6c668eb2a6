#pragma once

#include <cstdint>
#include <string>

#include "desktop/text/lang.h"

namespace corvessa::desktop::notify {

// A size as the pages show one: powers of 1024 up to terabytes, one
// decimal above bytes, with the language's decimal mark.
std::string size_text(ui_text::Lang lang, std::uint64_t bytes);

}  // namespace corvessa::desktop::notify
