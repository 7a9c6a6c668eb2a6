#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvessa::base {

// Standard alphabet ("+", "/") with "=" padding.
std::string base64_encode(std::string_view bytes);
// Accepts only the canonical form: padded to a multiple of four characters and
// with zero bits after the last byte, so every byte string has one encoding.
std::optional<std::string> base64_decode(std::string_view text);

// URL-safe alphabet ("-", "_") without padding.
std::string base64url_encode(std::string_view bytes);
// Accepts only the canonical unpadded form; "=" is refused.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace corvessa::base
