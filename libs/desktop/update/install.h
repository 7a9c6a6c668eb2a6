#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "desktop/update/prepared_update.h"

namespace corvessa::desktop::update {

// The largest package downloaded; the manifest's "size" is not signed, so it
// sets no limit.
inline constexpr std::size_t kPackageLimit = 512 * 1024 * 1024;
// The whole download may take this long: a package of a hundred megabytes
// needs many minutes on a slow line, where a request's usual minute fails it.
inline constexpr std::chrono::minutes kPackageTime{30};

// Downloads the package, at most `limit` bytes, into a new file beside the
// target, hashing it as it arrives; checks its signature and signed
// version, makes it executable and renames it over the target, so that the
// target is either the old file or the verified new one. The error says why, for tests and the log.
std::expected<void, std::string> install(const PreparedUpdate& update,
                                         std::size_t limit = kPackageLimit);

}  // namespace corvessa::desktop::update
