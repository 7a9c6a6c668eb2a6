#pragma once

#include <cstddef>
#include <string_view>

namespace corvessa::protocol::detail {

// True when `text` begins with "https://", has at most `max_bytes` bytes, is
// well-formed UTF-8 without control or white-space characters, and its host
// (the text after the scheme up to the first of `host_ends`, or to the end) is
// non-empty and made only of ASCII letters, digits, '-', '.', ':', '[' and ']'.
bool is_plain_https(std::string_view text, std::size_t max_bytes, std::string_view host_ends);

}  // namespace corvessa::protocol::detail
