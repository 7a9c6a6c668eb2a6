/*
 * Finds and sets members of a JSON object stored as a sequence of key and value pairs, using a
 * linear search that stops at the first match.
 */
#include "http/json_members.h"

#include <algorithm>
#include <string>

namespace corvessa::http {

using base::json::Object;
using base::json::Value;

const Value* member(const Object& object, std::string_view key) {
  const auto it =
      std::ranges::find(object, key, [](const auto& m) { return std::string_view(m.first); });
  return it != object.end() ? &it->second : nullptr;
}

Value* member(Object& object, std::string_view key) {
  const auto it =
      std::ranges::find(object, key, [](const auto& m) { return std::string_view(m.first); });
  return it != object.end() ? &it->second : nullptr;
}

void set_member(Object& object, std::string_view key, Value value) {
  // Replacing keeps the member's position; a new key goes to the end.
  if (Value* existing = member(object, key)) {
    *existing = std::move(value);
  } else {
    object.emplace_back(std::string(key), std::move(value));
  }
}

}  // namespace corvessa::http
