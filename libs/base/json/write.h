#pragma once

#include <string>

#include "base/json/value.h"

namespace corvessa::base::json {

// Compact text: no white space. Strings are escaped as JSON requires and no
// further; ill-formed UTF-8 is written as U+FFFD, never refused.
std::string write_compact(const Value& value);

// Request-body text: each member or element on its own line, two spaces of
// indentation per level, no line feed after the final bracket.
std::string write_pretty(const Value& value);

// The value with the members of every object in ascending byte order of their
// keys (the order stable for equal keys).
Value sorted_keys(Value value);

}  // namespace corvessa::base::json
