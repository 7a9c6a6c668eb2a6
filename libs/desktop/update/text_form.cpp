/*
 * Unwraps the text forms of keys and signatures. decode_text removes the base64 layer and
 * data_line finds the payload line in what is left, returning a view that is valid only while the
 * text it points into lives.
 */
#include "desktop/update/text_form.h"

#include <algorithm>

#include "base/base64.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace corvessa::desktop::update {
namespace {

constexpr std::string_view kUntrustedComment = "untrusted comment:";

}  // namespace

std::optional<std::string> decode_text(std::string_view text) {
  auto bytes = base::base64_decode(base::unicode::trim(text));
  if (!bytes || !base::utf8::is_valid(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string_view> data_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The last line may lack a line feed; the clamp then leaves `text` empty and ends the loop.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.starts_with(kUntrustedComment) || base::unicode::trim(line).empty()) continue;
    return line;
  }
  return std::nullopt;
}

}  // namespace corvessa::desktop::update
