/*
 * Opens a folder beneath an already open one while refusing links in every component. The
 * components are joined into one relative path for openat2, where the kernel applies the rule in a
 * single call. If the kernel lacks that call, walk() opens them one by one, and both routes report
 * a link as ELOOP.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace corvessa::platform {
namespace {

bool is_link(int dir, const std::string& name) {
  struct stat status;
  return ::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// For kernels without openat2: one component at a time, none of them a link.
std::expected<UniqueFd, int> walk(int dir, std::span<const std::string> components, int flags) {
  if (components.empty()) {
    UniqueFd self(::openat(dir, ".", flags | O_DIRECTORY | O_CLOEXEC));
    if (!self.valid()) return std::unexpected(errno);
    return self;
  }
  UniqueFd current;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const int at = current.valid() ? current.get() : dir;
    // Folders on the way are only passed through, so O_PATH suffices and needs no read permission;
    // for "a", "b" only "b" gets the caller's flags.
    const int step_flags = i + 1 == components.size() ? flags : O_PATH;
    const int fd =
        ::openat(at, components[i].c_str(), step_flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Saved first, because the status call in is_link may overwrite errno.
      const int error = errno;
      // O_NOFOLLOW with O_DIRECTORY meets a link as "not a directory".
      if ((error == ENOTDIR || error == ELOOP) && is_link(at, components[i])) {
        return std::unexpected(ELOOP);
      }
      return std::unexpected(error);
    }
    current = UniqueFd(fd);
  }
  return current;
}

}  // namespace

int ResolvePrimitives::openat2(int dir, const char* path, std::uint64_t flags) const {
  // Zeroed because the kernel rejects a non-zero mode when no file is created.
  open_how how{};
  how.flags = flags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

const ResolvePrimitives& ResolvePrimitives::system() {
  static const ResolvePrimitives primitives;
  return primitives;
}

std::expected<UniqueFd, int> open_dir_beneath(int dir, std::span<const std::string> components,
                                              int flags, const ResolvePrimitives& resolve) {
  std::string relative;
  for (const std::string& component : components) {
    // The system would stop at a NUL and look at another path.
    if (component.find('\0') != std::string::npos) return std::unexpected(EINVAL);
    if (!relative.empty()) relative.push_back('/');
    relative += component;
  }
  // An empty path would fail with ENOENT, so "." stands for `dir` itself.
  const int fd = resolve.openat2(dir, relative.empty() ? "." : relative.c_str(),
                                 static_cast<std::uint64_t>(flags | O_DIRECTORY | O_CLOEXEC));
  if (fd >= 0) return UniqueFd(fd);
  // Only a missing system call leads to the walk; other errors, ELOOP included, are final.
  if (errno != ENOSYS) return std::unexpected(errno);
  return walk(dir, components, flags);
}

}  // namespace corvessa::platform
