#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvessa::desktop::linux {

inline constexpr std::string_view kTokenArgument = "--activation-token=";

// The arguments the process runs again with to carry XDG_ACTIVATION_TOKEN to
// a running instance: `args` plus "--activation-token=" and the token; none
// when there is no token (unset, empty or not UTF-8) or an argument already
// carries one.
std::optional<std::vector<std::string>> token_forwarding(std::span<const std::string> args,
                                                         const char* token_env);

// Replaces the process with itself plus the token argument when the
// environment carries a token; returns only when it did not (no token,
// already forwarded, or the replacement failed). The variable is unset in
// every case, so that no child the program starts inherits a spent token.
void forward_activation_token(std::span<const std::string> args);

// The token of the first argument that begins with "--activation-token="
// (possibly empty); none without such an argument.
std::optional<std::string> token_argument(std::span<const std::string> args);

}  // namespace corvessa::desktop::linux
