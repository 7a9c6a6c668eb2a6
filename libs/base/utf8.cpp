/*
 * Converts between UTF-8 bytes and Unicode scalar values, with U+FFFD in place of whatever is
 * ill-formed. The readers walk the text through `decode_next`, which moves a position held by the
 * caller on by at least one byte, so their loops end on any input. The writers go through
 * `append`, which emits scalar values only. Validation, counting and cutting therefore agree on
 * where one sequence ends and the next begins.
 */
#include "base/utf8.h"

namespace corvessa::base::utf8 {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// `pos` must be below `text.size()`: the lead byte is read unchecked, and the callers' loop
// conditions see to it.
char32_t decode_next(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  // Bounds of the second byte, which exclude overlong forms, surrogates and
  // values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++pos;
    return kReplacement;
  }
  std::size_t i = pos + 1;
  // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
  for (std::size_t n = 1; n < length; ++n, ++i) {
    if (i >= text.size()) {
      pos = i;
      return kReplacement;
    }
    const unsigned char b = byte(i);
    const bool in_range = n == 1 ? (b >= low && b <= high) : is_continuation(b);
    if (!in_range) {
      // The offending byte is left for the next call, since it may start a sequence: E2 82 C3 A9
      // gives U+FFFD, then U+00E9.
      pos = i;
      return kReplacement;
    }
    value = (value << 6) | (b & 0x3F);
  }
  pos = i;
  return value;
}

bool is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // U+FFFD is also a legitimate character, so only the bytes consumed tell a real EF BF BD from
    // a replacement.
    if (decode_next(text, pos) == kReplacement &&
        text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

std::string to_valid(std::string_view text) {
  if (is_valid(text)) return std::string(text);
  std::string out;
  // A bad byte grows to the three of U+FFFD, so the result may outgrow its input; the reserve is
  // only a first guess.
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) append(out, decode_next(text, pos));
  return out;
}

void append(std::string& out, char32_t c) {
  // Surrogates and values past the last scalar have no well-formed encoding.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append(out, c);
  return out;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  // An upper bound, as each step consumes at least one byte.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(decode_next(text, pos));
  return out;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) decode_next(text, pos);
  return count;
}

std::string_view prefix_scalars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) decode_next(text, pos);
  // `pos` lies on a sequence boundary, at most the text's size; the result is a view into the
  // caller's bytes.
  return text.substr(0, pos);
}

}  // namespace corvessa::base::utf8
