#include "protocol/ids.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace corvessa::protocol {

NodeId root_sentinel() { return NodeId("0"); }

std::string quoted_debug_text(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::utf8::decode_next(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    if (c == base::utf8::kReplacement && bytes != "\xEF\xBF\xBD") {
      for (char b : bytes) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(b));
      continue;
    }
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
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
  out += '"';
  return out;
}

}  // namespace corvessa::protocol
