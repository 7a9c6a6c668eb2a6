#pragma once

#include <string>
#include <string_view>

namespace corvessa::base {

// The text between double quotes with quotes, backslashes, control characters
// and ill-formed UTF-8 bytes escaped, so that any name prints readably in
// debug and error texts.
std::string quoted(std::string_view text);

}  // namespace corvessa::base
