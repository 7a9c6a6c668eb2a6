/*
 * Turns absent, empty and blank text alike into `nullopt`, and copies what remains into a new
 * string.
 */
#include "service/trimmed.h"

#include "base/unicode.h"

namespace corvessa::service {

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = base::unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace corvessa::service
