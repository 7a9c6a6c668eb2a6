#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvessa::desktop::commands::folders {

// The local path a "file:" address names, percent-escapes decoded; none for
// another scheme, an address without a path, a host other than "localhost",
// or an escape that is malformed or decodes to a NUL byte.
std::optional<std::filesystem::path> local_path(std::string_view address);

}  // namespace corvessa::desktop::commands::folders
