#pragma once

#include <cstdint>
#include <optional>

namespace corvessa::appimage {

// Where the ELF program at the start of the open file `fd` ends: the image
// is appended right there. None when the file does not start with a
// 64-bit ELF header.
std::optional<std::uint64_t> elf_end(int fd);

}  // namespace corvessa::appimage
