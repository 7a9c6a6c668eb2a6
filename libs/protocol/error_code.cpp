/*
 * Converts refusal codes to and from wire strings through the JSON enumeration table, and derives
 * display names from those strings.
 */
#include "protocol/error_code.h"

namespace corvessa::protocol {

std::string_view wire_string(ErrorCode code) { return base::json::enum_name(code); }

ErrorCode error_code_from_wire(std::string_view text) {
  return base::json::enum_or_catch_all<ErrorCode>(text);
}

std::string display_name(ErrorCode code) {
  std::string name;
  bool word_start = true;
  for (char c : wire_string(code)) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    // Only a lower-case ASCII letter at a word start changes.
    name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return name;
}

}  // namespace corvessa::protocol
