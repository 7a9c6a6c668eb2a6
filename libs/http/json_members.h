#pragma once

#include <string_view>

#include "base/json/value.h"

namespace corvessa::http {

// The first member with this key, or null.
const base::json::Value* member(const base::json::Object& object, std::string_view key);
base::json::Value* member(base::json::Object& object, std::string_view key);

// Replaces the first member with this key, or appends one.
void set_member(base::json::Object& object, std::string_view key, base::json::Value value);

}  // namespace corvessa::http
