#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

namespace corvessa::platform::disk {

// Bytes available to unprivileged users on the file system holding the path.
std::expected<std::uint64_t, std::error_code> available_space(const std::string& path);

// Blocks times the fragment size, or the block size when the fragment size is
// 0; saturating at the largest 64-bit value.
std::uint64_t available_bytes(std::uint64_t blocks, std::uint64_t fragment_size,
                              std::uint64_t block_size);

}  // namespace corvessa::platform::disk
