#pragma once

#include <expected>
#include <string_view>

#include "base/json/error.h"
#include "base/json/value.h"

namespace corvessa::base::json {

// Deepest nesting of arrays and objects that a text may have; deeper input is
// refused so that no reader, writer or destructor recurses without bound.
inline constexpr int kMaxDepth = 128;

// Parses one JSON text. Only space, tab, line feed and carriage return may
// surround the value (a leading byte-order mark is refused); other characters
// after it fail with an error beginning "trailing characters". Syntax errors
// carry their line and column.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace corvessa::base::json
