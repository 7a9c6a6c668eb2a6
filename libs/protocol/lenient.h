#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/value.h"

// Tolerant readers for fields that servers fill inconsistently: each reads
// whatever well-formed value is present and never fails its record.
namespace corvessa::protocol::lenient {

// Only JSON true is true.
bool flag(const base::json::Value& v);

// A string that passes `safe_https_url`, as that test returns it; else absent.
std::optional<std::string> https_url(const base::json::Value& v);

// A JSON integer from 0 to 2^64-1 written without fraction or exponent; else absent.
std::optional<std::uint64_t> count(const base::json::Value& v);

}  // namespace corvessa::protocol::lenient
