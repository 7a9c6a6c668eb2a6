#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::base::json {

class Value;

// One step from a value into the member or element that holds a fault.
struct PathStep {
  // The record's key for the field; empty for an element of a list.
  std::string_view key;
  // The member's place in its object, or the element's in its array.
  std::size_t index = 0;

  friend bool operator==(const PathStep&, const PathStep&) = default;
};

// Why a text or a value did not read as the record asked for.
struct Error {
  // What the fault points at once the path has been followed.
  enum class Anchor { kValue, kKey, kEnd };

  // What is wrong, as in "invalid type: null, expected a string".
  std::string message;
  // From the value read down to the fault, outermost step first; empty when
  // the fault is the value itself.
  std::vector<PathStep> path;
  // The value at the end of the path, its key, or its closing bracket.
  Anchor anchor = Anchor::kValue;
  // Where the fault stands in the text (both from 1); 0 when the error comes
  // from a value parsed earlier.
  std::size_t line = 0;
  std::size_t column = 0;

  // The path as "entries[3].size"; empty at the top.
  std::string where() const;
  // Place, message and position in one line, as logs show it.
  std::string text() const;

  // The anchor only guides the search for the position.
  friend bool operator==(const Error& a, const Error& b) {
    return a.message == b.message && a.path == b.path && a.line == b.line && a.column == b.column;
  }
};

// How a value is named in error texts: "null", "boolean `true`", "string \"x\"", ...
// Strings are escaped and cut to kExcerptLength characters, so that a server
// cannot forge log lines or grow an error without bound.
std::string describe(const Value& value);

inline constexpr std::size_t kExcerptLength = 64;

Error invalid_type(const Value& value, std::string_view expected);
Error invalid_value(const Value& value, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
// Points at the closing brace of the object that lacks the key.
Error missing_field(std::string_view key);
// Points at the second occurrence of the key.
Error duplicate_field(std::string_view key);
Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
Error custom(std::string message);

// The error met inside the member or element `step` of the value that fails.
Error inside(PathStep step, Error error);

}  // namespace corvessa::base::json
