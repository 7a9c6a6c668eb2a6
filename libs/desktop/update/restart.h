#pragma once

#include <filesystem>
#include <system_error>

namespace corvessa::desktop::update {

// Replaces this process with `program` and the process's own arguments.
// In place, not by starting a second process: a new process would find this
// one's bus name still held and hand its launch to the instance that is
// ending. Returns only when the replacement failed.
std::error_code restart_as(const std::filesystem::path& program);

}  // namespace corvessa::desktop::update
