#pragma once

#include <cstddef>
#include <string_view>

#include "base/json/error.h"

namespace corvessa::base::json {

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};

// The line and column (both from 1, the column in bytes) of the byte at
// `offset`; an offset at the end names the place just after the last byte.
TextPosition position_of(std::string_view text, std::size_t offset);

// Fills the error's line and column by following its path through the
// well-formed text that the failing value was parsed from. Only a failed read
// pays for this second look at the text.
void locate(std::string_view text, Error& error);

}  // namespace corvessa::base::json
