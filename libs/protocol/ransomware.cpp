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

}  // namespace corvessa::protocol
