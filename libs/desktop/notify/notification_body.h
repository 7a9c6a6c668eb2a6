#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvessa::desktop::notify {

// Longer bodies are cut: notification bubbles show a few lines, and paths and
// server messages have no bound of their own.
inline constexpr std::size_t kMaxBodyChars = 400;

// The body as a notification server takes it: valid UTF-8, at most
// `kMaxBodyChars` characters (a cut one ends in "…"), and with "&", "<" and
// ">" escaped when the server reads the body as markup.
std::string body_for_server(std::string_view body, bool markup);

}  // namespace corvessa::desktop::notify
