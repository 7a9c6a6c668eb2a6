#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvessa::service::testing {

// Runs `body` on a thread of its own in a mount namespace of its own, so
// that what it mounts is seen only by it and the threads it starts, and goes
// with it. Gives the reason instead where the machine does not allow it (no
// CAP_SYS_ADMIN, or a kernel without mount namespaces).
std::optional<std::string> in_private_mounts(const std::function<void()>& body);

// Inside `in_private_mounts`: `from` shows at `to`, as a disk on its mount
// point, and goes away again, leaving the empty mount point. The unmount is
// lazy, as a disk pulled out while files on it are open.
bool bind_mount(const std::string& from, const std::string& to);
// Inside `in_private_mounts`: a small disk of `bytes` in memory at `to`,
// which can grow later without any change to its files.
bool mount_small_disk(const std::string& to, std::size_t bytes);
bool grow_small_disk(const std::string& at, std::size_t bytes);
bool unmount(const std::string& mount_point);

}  // namespace corvessa::service::testing
