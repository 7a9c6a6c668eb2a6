#include "desktop/settings/settings.h"

#include <set>

#include "base/json/json.h"
#include "base/utf8.h"
#include "service/layout/json_containers.h"

namespace corvessa::desktop::settings {
namespace {

namespace json = base::json;

// The map reader keeps the later of two equal keys; the file refuses them
// everywhere instead.
bool repeats_a_key(const json::Value& value) {
  if (const json::Array* array = value.as_array()) {
    for (const json::Value& element : *array) {
      if (repeats_a_key(element)) return true;
    }
  } else if (const json::Object* object = value.as_object()) {
    std::set<std::string_view> keys;
    for (const auto& [key, member] : *object) {
      if (!keys.insert(key).second || repeats_a_key(member)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Account> Settings::configured() const {
  if (!server_url || !email || !local_root) return std::nullopt;
  return Account{.server_url = *server_url, .email = *email, .local_root = *local_root};
}

std::optional<std::string> Settings::to_file_text() const {
  // The writer would put U+FFFD in place of the bytes, naming another folder.
  if (local_root && !base::utf8::is_valid(*local_root)) return std::nullopt;
  return json::write_pretty(json::write_record(*this));
}

std::optional<Settings> Settings::from_file_text(std::string_view text) {
  auto value = json::parse(text);
  // The record reader would also take an array, by position.
  if (!value || value->as_object() == nullptr || repeats_a_key(*value)) return std::nullopt;
  auto settings = json::read_record<Settings>(*value);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

}  // namespace corvessa::desktop::settings
