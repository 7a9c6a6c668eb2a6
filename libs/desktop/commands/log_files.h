#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The log files as support output reads them.
namespace corvessa::desktop::commands {

// Lines of the log that the diagnostics text carries.
inline constexpr std::size_t kLogTailLines = 300;

// The rotated generations of the active log that exist, oldest first, then
// the active file itself; empty while the log was never opened.
std::vector<std::filesystem::path> log_files();
std::vector<std::filesystem::path> log_files(const std::optional<std::filesystem::path>& active);

// The last `kLogTailLines` lines of the files read one after the other. A
// file that cannot be read or is not valid UTF-8 is left out whole.
std::string log_tail(std::span<const std::filesystem::path> paths);

// The files' bytes one after the other, every ill-formed UTF-8 sequence
// replaced by U+FFFD; files that cannot be read are left out.
std::string whole_log(std::span<const std::filesystem::path> paths);

}  // namespace corvessa::desktop::commands
