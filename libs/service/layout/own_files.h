#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "platform/fs_error.h"
#include "platform/unique_fd.h"

// Our small files where another process of the user's may have put
// something else: nothing there may hold a reader or fill its memory, and a
// temporary left behind must not stop the next write.
namespace corvessa::service::layout {

// The most any of our small files may hold: a larger one was not written by
// us and is not read into memory. `read_file` refuses larger ones too.
inline constexpr std::size_t kSmallFileLimit = 4 * 1024 * 1024;

// Like `read_file`, but anything other than a regular file of at most
// `kSmallFileLimit` bytes, a link included, is an error: for a file whose
// unreadable content is kept aside rather than taken for missing.
std::expected<std::optional<std::string>, platform::FsError> read_regular_file(
    const std::string& path);

// Opens `path` as a new, empty regular file for writing, after removing
// whatever a crash or another process left there (a file, a link, a pipe):
// a temporary of ours that nothing else may hold. A folder there is left
// alone, with its content, and the open fails.
std::expected<platform::UniqueFd, platform::FsError> open_fresh_temporary(const std::string& path);

}  // namespace corvessa::service::layout
