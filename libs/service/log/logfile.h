#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The program's one log file. Every native part logs through it; callers
// compose the Italian message and quote outside text themselves (the file
// only turns line breaks into blanks), and never learn of a failure.
namespace corvessa::service::logfile {

inline constexpr std::string_view kInfo = "INFO";
inline constexpr std::string_view kWarn = "AVVISO";
inline constexpr std::string_view kError = "ERRORE";

inline constexpr std::string_view kFileName = "corvessa.log";
// A file of this size or more is rotated before the next line.
inline constexpr std::uintmax_t kRotateAt = 2 * 1024 * 1024;
// Older files are "corvessa.log.1" (newest) to "corvessa.log.4".
inline constexpr int kGenerations = 4;

// Creates `folder` (and its parents), restricts it to the user, makes its
// "corvessa.log" the active file and routes the HTTP client's messages here.
// Only a failure to create the folder is reported; the earlier file stays
// active then.
std::expected<void, std::error_code> init(const std::filesystem::path& folder);

// Appends one line, rotating first when the file has grown too big. Dropped
// before `init` and whenever the file cannot be opened.
void write(std::string_view level, std::string_view message);
void info(std::string_view message);
void warn(std::string_view message);

// The active file; none before `init`.
std::optional<std::filesystem::path> current();

// Whole milliseconds since 1970 of a wall-clock reading, truncated; a clock
// set before 1970 counts as 1970's first instant.
std::int64_t line_time_ms(timespec now);

// "2026-03-05T07:04:09.031Z LEVEL message\n" in UTC, the year in at least
// four digits and the message's line breaks turned into blanks.
std::string format_line(std::int64_t unix_ms, std::string_view level, std::string_view message);

}  // namespace corvessa::service::logfile
