/*
 * Writes each byte as two digits, high half first.
 */
#include "engine/plan/hex_id.h"

namespace corvessa::engine::plan {

std::string hex_id(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    // Where char is signed, a byte like 0xe9 would otherwise give a negative index.
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
  }
  return out;
}

}  // namespace corvessa::engine::plan
