/*
 * Builds the errors of JSON reading and turns them into text. The factory functions set the
 * message and, where the fault is not the value itself, the anchor; they leave the path empty. As
 * an error travels outward, each enclosing level adds its step with `inside`, and `text` finally
 * joins path, message and position. Strings taken from the input go through `excerpt` on their way
 * into `describe` and `unknown_variant`.
 */
#include "base/json/error.h"

#include <fmt/format.h>

#include "base/json/value.h"
#include "base/json/write.h"
#include "base/quoted.h"
#include "base/utf8.h"

namespace corvessa::base::json {
namespace {

// A text from outside, escaped and cut; the marker stands outside the
// delimiters so that it cannot be mistaken for part of the text.
std::string excerpt(std::string_view text, char delimiter) {
  // Length is counted in characters, and the cut is made before escaping, so an escape sequence is
  // never split.
  const bool cut = utf8::scalar_count(text) > kExcerptLength;
  std::string escaped = quoted(cut ? utf8::prefix_scalars(text, kExcerptLength) : text);
  // Overwrites the end characters that `quoted` supplied, so a variant can stand in backquotes.
  escaped.front() = delimiter;
  escaped.back() = delimiter;
  if (cut) escaped += "\u2026";
  return escaped;
}

}  // namespace

std::string Error::where() const {
  std::string out;
  for (const PathStep& step : path) {
    // An empty key marks a list element: the steps "pairs", 2, "second" give "pairs[2].second".
    if (step.key.empty()) {
      out += fmt::format("[{}]", step.index);
    } else {
      if (!out.empty()) out += '.';
      out += step.key;
    }
  }
  return out;
}

std::string Error::text() const {
  std::string out = where();
  if (!out.empty()) out += ": ";
  out += message;
  if (line > 0) out += fmt::format(" at line {} column {}", line, column);
  return out;
}

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return fmt::format("boolean `{}`", *value.as_bool());
    case Value::Kind::kUnsigned:
    case Value::Kind::kSigned:
    case Value::Kind::kFloat:
      return fmt::format("{} `{}`",
                         value.kind() == Value::Kind::kFloat ? "floating point" : "integer",
                         write_compact(value));
    case Value::Kind::kString:
      return fmt::format("string {}", excerpt(*value.as_string(), '"'));
    case Value::Kind::kArray:
      return "sequence";
    case Value::Kind::kObject:
      return "map";
  }
  // Reached only by a kind outside the enumeration.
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

Error missing_field(std::string_view key) {
  return {.message = fmt::format("missing field `{}`", key), .anchor = Error::Anchor::kEnd};
}

Error duplicate_field(std::string_view key) {
  return {.message = fmt::format("duplicate field `{}`", key), .anchor = Error::Anchor::kKey};
}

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
  return {fmt::format("unknown variant {}, expected {}", excerpt(variant, '`'), list)};
}

Error custom(std::string message) { return {std::move(message)}; }

Error inside(PathStep step, Error error) {
  // Levels are added from the inside out, so the new step goes to the front. Its key is a view and
  // must outlive the error.
  error.path.insert(error.path.begin(), step);
  return error;
}

}  // namespace corvessa::base::json
