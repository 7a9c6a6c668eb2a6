#pragma once

#include <expected>
#include <string_view>

#include "base/json/error.h"
#include "base/json/value.h"

namespace corvessa::base::json {

// Deepest nesting of arrays and objects that a text may have; deeper input is
// refused so that no reader, writer or destructor recurses without bound.
inline constexpr int kMaxDepth = 128;

// Parses one JSON text. Only JSON white space may surround the value; other
// characters after it fail with an error beginning "trailing characters".
// Syntax errors name their line and column.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace corvessa::base::json
