#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs_error.h"
#include "platform/unique_fd.h"

// Whole-file reads and writes of the small files the layout keeps: layout
// files in the state directory and marker files in the synchronised folder.
namespace corvessa::service::layout {

// The bytes of a regular file; none when nothing is there, the path lies
// below something that is not a folder, or the item is no regular file (a
// folder, a link, a pipe: none of them is opened). Other failures are errors.
std::expected<std::optional<std::string>, platform::FsError> read_file(const std::string& path);

// Opens the file for writing, creating it when missing, and empties it. Only a
// regular file is taken: a link in its place is refused rather than written
// through, and a pipe or a device fails at once instead of holding the open.
std::expected<platform::UniqueFd, platform::FsError> open_for_rewrite(const std::string& path);

// Creates or truncates the file and writes all bytes, as `open_for_rewrite`
// opens it.
std::expected<void, platform::FsError> write_file(const std::string& path, std::string_view bytes);

// Writes `name` + ".tmp" in the folder, then renames it over `name`. A failure
// leaves the old file as it was; nothing is flushed to disk.
std::expected<void, platform::FsError> replace_file(const std::string& folder,
                                                    std::string_view name, std::string_view bytes);

}  // namespace corvessa::service::layout
