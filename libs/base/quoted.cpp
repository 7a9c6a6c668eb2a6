/*
 * Escapes text for display one decoded character at a time, keeping the source bytes of each so
 * that printable characters are copied unchanged.
 */
#include "base/quoted.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/utf8.h"

namespace corvessa::base {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = utf8::decode_next(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    // The decoder also answers U+FFFD for ill-formed input, so the bytes tell a real one from an
    // error: a stray 0xFF prints as \xff.
    if (c == utf8::kReplacement && bytes != "\xEF\xBF\xBD") {
      for (const char b : bytes) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(b));
      continue;
    }
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out += bytes;
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace corvessa::base
