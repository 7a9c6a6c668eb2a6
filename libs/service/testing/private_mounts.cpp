#include "service/testing/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace corvessa::service::testing {

std::optional<std::string> in_private_mounts(const std::function<void()>& body) {
  std::optional<std::string> refused;
  // The namespace belongs to the thread that unshares it; the test's own
  // thread, and every other test, keep the machine's.
  std::thread thread([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      refused = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      return;
    }
    // Nothing mounted here may reach the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      refused = std::string("mount --make-rprivate /: ") + std::strerror(errno);
      return;
    }
    body();
  });
  thread.join();
  return refused;
}

bool bind_mount(const std::string& from, const std::string& to) {
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool mount_small_disk(const std::string& to, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  return ::mount("tmpfs", to.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool grow_small_disk(const std::string& at, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
}

bool unmount(const std::string& mount_point) {
  return ::umount2(mount_point.c_str(), MNT_DETACH) == 0;
}

}  // namespace corvessa::service::testing
