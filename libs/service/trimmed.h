#pragma once

#include <optional>
#include <string>

namespace corvessa::service {

// The text without white space at either end; absent when nothing is left.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

}  // namespace corvessa::service
