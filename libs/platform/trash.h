#pragma once

#include <expected>
#include <string>

namespace corvessa::platform {

// Moves an item into the user's trash (freedesktop.org Trash specification).
// The error is the trash facility's own text.
std::expected<void, std::string> system_trash(const std::string& path);

}  // namespace corvessa::platform
