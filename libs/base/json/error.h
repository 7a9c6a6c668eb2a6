#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvessa::base::json {

class Value;

// Why a text or a value did not read as the record asked for.
struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

// How a value is named in error texts: "null", "boolean `true`", "string \"x\"", ...
std::string describe(const Value& value);

Error invalid_type(const Value& value, std::string_view expected);
Error invalid_value(const Value& value, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
Error custom(std::string message);

}  // namespace corvessa::base::json
