#include "protocol/names.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"

namespace corvessa::protocol {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

constexpr std::size_t kMaxNameScalars = 255;

// The default lower-case mapping of one character, with no context (so
// capital sigma always gives the medial form).
void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    return;
  }
  for (const char32_t lower : unicode::char_to_lower(c)) utf8::append(out, lower);
}

bool is_refused_char(char32_t c) { return unicode::is_control(c) || c == U'/' || c == U'\\'; }

}  // namespace

std::string server_form(std::string_view name) { return unicode::nfc(name); }

std::string collation_key(std::string_view name, bool fold) {
  if (!fold) return unicode::nfc(name);
  // An ASCII name has no marks and only A-Z to lower.
  if (unicode::is_ascii(name)) return unicode::to_lower(name);
  const std::string decomposed = unicode::nfd(name);
  std::string key;
  key.reserve(decomposed.size());
  for (std::size_t pos = 0; pos < decomposed.size();) {
    const char32_t c = utf8::decode_next(decomposed, pos);
    if (!unicode::is_mark(c)) append_lower(key, c);
  }
  // Deliberately not recomposed.
  return key;
}

bool same_on_server(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (unicode::is_ascii(a) && unicode::is_ascii(b)) return false;
  return unicode::nfc(a) == unicode::nfc(b);
}

bool server_accepts_name(std::string_view name) {
  // An ASCII name is its own NFC form: no copy is made of it.
  const bool ascii = unicode::is_ascii(name);
  const std::string normalized = ascii ? std::string() : unicode::nfc(name);
  const std::string_view n = ascii ? name : normalized;
  const std::size_t first = n.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  if (n == "." || n == "..") return false;
  // An ASCII character is one byte.
  if (ascii) {
    return n.size() <= kMaxNameScalars && std::ranges::none_of(n, [](char c) {
             return is_refused_char(static_cast<unsigned char>(c));
           });
  }
  if (utf8::scalar_count(n) > kMaxNameScalars) return false;
  for (std::size_t pos = 0; pos < n.size();) {
    if (is_refused_char(utf8::decode_next(n, pos))) return false;
  }
  return true;
}

}  // namespace corvessa::protocol
