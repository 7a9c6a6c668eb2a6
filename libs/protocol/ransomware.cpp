#include "protocol/ransomware.h"

#include <array>

#include "base/unicode.h"

namespace corvessa::protocol {
namespace json = base::json;

bool RansomwareList::matches(std::string_view name) const {
  const std::string lowered = base::unicode::to_lower(name);
  for (const std::string& entry : extensions) {
    if (entry.size() < 2 || entry.front() != '.') continue;
    if (lowered.ends_with(base::unicode::to_lower(entry))) return true;
  }
  for (const std::string& entry : ransom_notes) {
    if (base::unicode::to_lower(entry) == lowered) return true;
  }
  return false;
}

std::expected<RansomwareList, json::Error> RansomwareList::from_json(const json::Value& v) {
  static constexpr std::array<std::string_view, 5> kKeys{"version", "updated_at", "families",
                                                         "extensions", "ransom_notes"};
  json::RecordReader r(v, "RansomwareList", kKeys);
  RansomwareList list{
      .version = r.or_default<std::optional<std::string>>("version", {}),
      .updated_at = r.or_default<std::optional<std::string>>("updated_at", {}),
      .families = r.or_default<std::optional<std::uint64_t>>("families", {}),
      .extensions = r.or_default<std::vector<std::string>>("extensions", {}),
      .ransom_notes = r.or_default<std::vector<std::string>>("ransom_notes", {}),
  };
  return r.finish(std::move(list));
}

json::Value RansomwareList::to_json() const {
  json::Object o;
  o.emplace_back("version", json::to_value(version));
  if (updated_at) o.emplace_back("updated_at", *updated_at);
  if (families) o.emplace_back("families", *families);
  o.emplace_back("extensions", json::to_value(extensions));
  o.emplace_back("ransom_notes", json::to_value(ransom_notes));
  return o;
}

}  // namespace corvessa::protocol
