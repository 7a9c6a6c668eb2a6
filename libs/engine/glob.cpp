#include "engine/glob.h"

#include <cstddef>

#include "base/utf8.h"

namespace corvessa::engine::protection {
namespace {

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// End of the character that starts at `pos`: one scalar value, or one
// ill-formed sequence as the UTF-8 decoder steps over it, so that "?" and the
// backtracking never land inside a character.
std::size_t char_end(std::string_view text, std::size_t pos) {
  if (is_ascii(text[pos])) return pos + 1;
  base::utf8::decode_next(text, pos);
  return pos;
}

// The first place from `from` on where the run taken by the "*" at `star` can
// end. When the pattern goes on with an ASCII literal only a place holding that
// byte can, and such a byte always starts a character. None when no place can.
std::size_t next_try(std::string_view pattern, std::size_t star, std::string_view name,
                     std::size_t from) {
  if (star + 1 == pattern.size()) return from;
  const char c = pattern[star + 1];
  if (c == '*' || c == '?' || !is_ascii(c)) return from;
  return name.find(c, from);
}

}  // namespace

bool glob(std::string_view pattern, std::string_view name) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  // Only the last "*" is ever retried: whatever an earlier "*" would have
  // taken, this one can take as well, so no earlier choice needs revisiting.
  std::size_t star = kNone;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      // "*" is tested before the literal comparison so that a "*" in the name
      // does not pin the pattern's "*" to that one character.
      if (c == '*') {
        star = p++;
        star_name = n = next_try(pattern, star, name, n);
        if (n == kNone) return false;
        continue;
      }
      if (c == '?') {
        ++p;
        n = char_end(name, n);
        continue;
      }
      if (is_ascii(c)) {
        // An ASCII byte in the name is a whole character.
        if (name[n] == c) {
          ++p;
          ++n;
          continue;
        }
      } else {
        const std::size_t pattern_end = char_end(pattern, p);
        const std::size_t name_end = char_end(name, n);
        if (pattern.substr(p, pattern_end - p) == name.substr(n, name_end - n)) {
          p = pattern_end;
          n = name_end;
          continue;
        }
      }
    }
    if (star == kNone) return false;
    p = star + 1;
    star_name = n = next_try(pattern, star, name, char_end(name, star_name));
    if (n == kNone) return false;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace corvessa::engine::protection
