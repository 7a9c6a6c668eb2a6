#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/fs_error.h"

namespace corvessa::service::account {

// Writes `name` + ".tmp" in the folder, flushes it to disk, renames it over
// `name` and flushes the folder, so a crash leaves the old or the new file,
// never a torn one.
std::expected<void, platform::FsError> write_durably(const std::string& folder,
                                                     std::string_view name, std::string_view bytes);

}  // namespace corvessa::service::account
