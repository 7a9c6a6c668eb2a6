/*
 * Repairs node objects and tree pages in place before they are read, and takes revisions out of
 * entity tags. `fix_tree_page` runs `fix_entry` over the listed entries first and then decides
 * whether a root folder has to be added. Members the server did send are mostly kept; a folder's
 * size and hash are overwritten.
 */
#include "http/compat_repair.h"

#include <algorithm>

#include "base/unicode.h"
#include "http/json_members.h"

namespace corvessa::http::compat {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

constexpr std::string_view kEpoch = "1970-01-01T00:00:00Z";

bool is_missing_or_null(const Object& object, std::string_view key) {
  const Value* value = member(object, key);
  return value == nullptr || value->is_null();
}

// Unlike the test above, a present null counts as a value and stays.
void default_if_missing(Object& object, std::string_view key, Value value) {
  if (member(object, key) == nullptr) set_member(object, key, std::move(value));
}

// Only text ids match; a numeric 0 is not the root "0".
bool has_id(const Value& entry, std::string_view id) {
  const Value* value = entry.find("id");
  return value != nullptr && value->as_string() != nullptr && *value->as_string() == id;
}

// Inserted after the entries were repaired, so it has to be complete by itself.
Value root_folder(std::string_view root_id) {
  return Value(Object{
      {"id", root_id},
      {"parent_id", nullptr},
      {"name", ""},
      {"path", "/"},
      {"kind", "folder"},
      {"size", 0},
      {"sha256", nullptr},
      {"revision", "r0"},
      {"status", "available"},
      {"read_only", nullptr},
      {"downloadable", true},
      {"modified_at", kEpoch},
  });
}

}  // namespace

void fix_entry(Value& entry, std::string_view root_id) {
  Object* object = entry.as_object();
  if (object == nullptr) return;
  const Value* id = member(*object, "id");
  // Empty when the id is missing or not text.
  const std::string_view own_id =
      id != nullptr && id->as_string() ? std::string_view(*id->as_string()) : std::string_view();
  // Any node but the root without a parent hangs under the root.
  if (own_id != root_id && is_missing_or_null(*object, "parent_id")) {
    set_member(*object, "parent_id", root_id);
  }
  // Folders get size 0 and a null hash whatever the server sent, so a size of 12 becomes 0.
  if (const Value* kind = member(*object, "kind");
      kind != nullptr && kind->as_string() != nullptr && *kind->as_string() == "folder") {
    set_member(*object, "size", 0);
    set_member(*object, "sha256", nullptr);
  }
  if (is_missing_or_null(*object, "modified_at")) set_member(*object, "modified_at", kEpoch);
  default_if_missing(*object, "downloadable", true);
  default_if_missing(*object, "status", "available");
  default_if_missing(*object, "read_only", nullptr);
  if (is_missing_or_null(*object, "path")) set_member(*object, "path", "");
}

void fix_tree_page(Value& page, std::string_view root_id, bool first_page) {
  Object* object = page.as_object();
  Value* entries_value = object != nullptr ? member(*object, "entries") : nullptr;
  Array* entries = entries_value != nullptr ? entries_value->as_array() : nullptr;
  if (entries == nullptr) return;
  for (Value& entry : *entries) fix_entry(entry, root_id);
  // The root may stand anywhere in the list; finding it avoids a second one.
  if (std::ranges::any_of(*entries, [&](const Value& e) { return has_id(e, root_id); })) return;
  if (!first_page) return;
  entries->insert(entries->begin(), root_folder(root_id));
}

std::string etag_revision(std::string_view tag) {
  // Spaces go first, as they would hide the marker and quotes: W/"r5" loses W/, then its quotes,
  // leaving r5.
  tag = base::unicode::trim(tag);
  while (tag.starts_with("W/")) tag.remove_prefix(2);
  while (tag.starts_with('"')) tag.remove_prefix(1);
  while (tag.ends_with('"')) tag.remove_suffix(1);
  return std::string(tag);
}

}  // namespace corvessa::http::compat
