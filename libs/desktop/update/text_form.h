#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text forms that keys and signatures travel in.
namespace corvessa::desktop::update {

// The UTF-8 text whose canonical standard base64 `text` is, white space
// around it ignored.
std::optional<std::string> decode_text(std::string_view text);

// The first line of `text` that is neither an untrusted comment nor blank,
// untrimmed.
std::optional<std::string_view> data_line(std::string_view text);

}  // namespace corvessa::desktop::update
