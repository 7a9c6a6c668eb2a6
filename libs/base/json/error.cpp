#include "base/json/error.h"

#include <fmt/format.h>

#include "base/json/value.h"
#include "base/json/write.h"

namespace corvessa::base::json {

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return fmt::format("boolean `{}`", *value.as_bool());
    case Value::Kind::kUnsigned:
      return fmt::format("integer `{}`", *value.as_unsigned());
    case Value::Kind::kSigned:
      return fmt::format("integer `{}`", *value.as_signed());
    case Value::Kind::kFloat:
      return fmt::format("floating point `{}`", write_compact(value));
    case Value::Kind::kString:
      return fmt::format("string {}", write_compact(value));
    case Value::Kind::kArray:
      return "sequence";
    case Value::Kind::kObject:
      return "map";
  }
  return "value";
}

Error invalid_type(const Value& value, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(value), expected)};
}

Error invalid_value(const Value& value, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(value), expected)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected)};
}

Error missing_field(std::string_view key) { return {fmt::format("missing field `{}`", key)}; }

Error duplicate_field(std::string_view key) { return {fmt::format("duplicate field `{}`", key)}; }

Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  std::string list;
  if (expected.empty()) {
    list = "no variants";
  } else if (expected.size() == 1) {
    list = fmt::format("`{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", expected[i]);
    }
  }
  return {fmt::format("unknown variant `{}`, expected {}", variant, list)};
}

Error custom(std::string message) { return {std::move(message)}; }

}  // namespace corvessa::base::json
