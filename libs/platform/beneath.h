#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace corvessa::platform {

// How folders are opened beneath an open folder. Tests override `openat2` to
// reach the walk that kernels without it take.
class ResolvePrimitives {
 public:
  virtual ~ResolvePrimitives() = default;

  // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS:
  // the descriptor, or -1 with errno set.
  virtual int openat2(int dir, const char* path, std::uint64_t flags) const;

  static const ResolvePrimitives& system();
};

// Opens the folder `dir`/`components` (`dir` itself for none) without leaving
// `dir` and without following a link in any component. `flags` adds to
// O_DIRECTORY | O_CLOEXEC: O_PATH to reach what is below, O_RDONLY to list.
// The errno value on failure, ELOOP when a component is a link.
std::expected<UniqueFd, int> open_dir_beneath(
    int dir, std::span<const std::string> components, int flags,
    const ResolvePrimitives& resolve = ResolvePrimitives::system());

}  // namespace corvessa::platform
