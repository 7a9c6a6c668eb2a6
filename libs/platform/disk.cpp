/*
 * Turns the counts that statfs reports for a path into a number of bytes, keeping the arithmetic
 * in a function that needs no file system.
 */
#include "platform/disk.h"

#include <sys/statfs.h>

#include <cerrno>
#include <limits>

namespace corvessa::platform::disk {

std::uint64_t available_bytes(std::uint64_t blocks, std::uint64_t fragment_size,
                              std::uint64_t block_size) {
  const std::uint64_t unit = fragment_size != 0 ? fragment_size : block_size;
  std::uint64_t bytes = 0;
  // For example, 2^52 blocks of 4096 bytes make 2^64, one more than fits, so the maximum is
  // returned.
  if (__builtin_mul_overflow(blocks, unit, &bytes))
    return std::numeric_limits<std::uint64_t>::max();
  return bytes;
}

std::expected<std::uint64_t, std::error_code> available_space(const std::string& path) {
  // c_str() would end at the NUL, and statfs would measure another path.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(std::error_code(EINVAL, std::system_category()));
  }
  struct statfs info;
  if (::statfs(path.c_str(), &info) != 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return available_bytes(info.f_bavail, info.f_frsize, info.f_bsize);
}

}  // namespace corvessa::platform::disk
