#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::desktop::commands::folders {

// `email` fit for a folder name: the characters no file system of the users
// takes (< > : " / \ | ? *) and the control characters (below U+0020 and
// U+007F to U+009F) become "_"; everything else stays.
std::string folder_safe(std::string_view email);

// The folders proposed at the first setup, in the order they are tried:
// "<home>/<name>", "<home>/<name> - <email>", then that followed by " 2" up
// to " 99".
std::vector<std::filesystem::path> proposals(const std::filesystem::path& home,
                                             std::string_view name, std::string_view email);

}  // namespace corvessa::desktop::commands::folders
