/*
 * Looks a key up by scanning the members in order, so the earliest duplicate wins.
 */
#include "base/json/value.h"

namespace corvessa::base::json {

const Value* Value::find(std::string_view key) const {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  for (const auto& [name, value] : *object) {
    if (name == key) return &value;
  }
  return nullptr;
}

}  // namespace corvessa::base::json
