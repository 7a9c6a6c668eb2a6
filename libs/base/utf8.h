#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvessa::base::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

// Decodes the scalar value at `pos` and advances `pos` past it. An ill-formed
// sequence yields U+FFFD and advances past its maximal subpart, as the Unicode
// standard recommends, so every byte is consumed exactly once.
char32_t decode_next(std::string_view text, std::size_t& pos);

bool is_valid(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string to_valid(std::string_view text);

void append(std::string& out, char32_t c);
std::string encode(std::u32string_view text);
std::u32string decode(std::string_view text);

// Number of Unicode scalar values (ill-formed sequences count as one each).
std::size_t scalar_count(std::string_view text);

// The longest prefix holding at most `count` scalar values.
std::string_view prefix_scalars(std::string_view text, std::size_t count);

}  // namespace corvessa::base::utf8
