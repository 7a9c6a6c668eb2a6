#pragma once

#include <string>
#include <string_view>

// Unicode rules on ICU's root data: never the process locale, which the
// desktop layer changes with setlocale.
namespace corvessa::base::unicode {

// Every byte below 0x80: such a text is its own NFC and NFD form.
bool is_ascii(std::string_view text);

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

// Unicode White_Space property.
bool is_white_space(char32_t c);
// U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t c);
// General Category M (Mn, Mc, Me).
bool is_mark(char32_t c);

// Full case mapping of a whole text with no locale tailoring (U+0130 lowers to
// "i" plus U+0307; a final sigma lowers to U+03C2).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Full default mapping of one character, without context (so no final-sigma rule).
std::u32string char_to_lower(char32_t c);
std::u32string char_to_upper(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);

}  // namespace corvessa::base::unicode
