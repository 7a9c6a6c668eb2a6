/*
 * Renders the update status as JSON: to_json builds the object and body writes it compactly. Every
 * key is present, with null for an optional without a value.
 */
#include "desktop/update/update_status.h"

#include "base/json/write.h"

namespace corvessa::desktop::update {
namespace {

template <class T>
base::json::Value or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

base::json::Value UpdateStatus::to_json() const {
  base::json::Object notes_object;
  // The map iterates in key order, so "en" is written before "it".
  for (const auto& [language, text] : notes) notes_object.emplace_back(language, text);
  return base::json::Object{
      {"enabled", enabled},
      {"checking", checking},
      {"last_check", or_null(last_check)},
      {"result", result},
      {"version", or_null(version)},
      {"notes", std::move(notes_object)},
      {"channel", channel},
      {"manual", manual},
  };
}

std::string UpdateStatus::body() const { return base::json::write_compact(to_json()); }

}  // namespace corvessa::desktop::update
