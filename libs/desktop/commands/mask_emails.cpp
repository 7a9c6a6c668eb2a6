/*
 * Copies the text one code point at a time and masks when it meets an "@". The local part is found
 * by walking back through the output already written, the domain by looking ahead in the input.
 * Working on decoded text keeps the first character whole when it takes several bytes.
 */
#include "desktop/commands/mask_emails.h"

#include <unicode/uchar.h>

#include <cstddef>

#include "base/utf8.h"

namespace corvessa::desktop::commands {
namespace {

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_isUAlphabetic(cp)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool in_local_part(char32_t c) {
  return is_alphanumeric(c) || c == U'.' || c == U'_' || c == U'%' || c == U'+' || c == U'-';
}

// The input after an "@" begins a domain with a dot in it.
bool domain_follows(std::u32string_view rest) {
  // The first character must be a letter or number, so "@.example" and "@-a.example" are no
  // addresses.
  if (rest.empty() || !is_alphanumeric(rest.front())) return false;
  for (const char32_t c : rest) {
    if (c == U'.') return true;
    if (!is_alphanumeric(c) && c != U'-') return false;
  }
  return false;
}

}  // namespace

std::string mask_emails(std::string_view text) {
  const std::u32string in = base::utf8::decode(text);
  std::u32string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == U'@') {
      std::size_t start = out.size();
      while (start > 0 && in_local_part(out[start - 1])) --start;
      if (start < out.size() && domain_follows(std::u32string_view(in).substr(i + 1))) {
        out.resize(start + 1);
        out.append(U"***");
      }
    }
    out.push_back(in[i]);
  }
  return base::utf8::encode(out);
}

}  // namespace corvessa::desktop::commands
