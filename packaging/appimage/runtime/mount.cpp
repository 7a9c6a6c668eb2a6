/*
 * Mounts the image and answers the kernel's requests for it on one server thread, through
 * squashfuse's handlers. Opening a file goes through a handler of our own, which also passes
 * regular files to the prefetch. `create` builds the mount step by step into a State, and the
 * State's destructor takes down whatever was reached, so an early return needs no clean-up of its
 * own.
 */
#include "mount.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "prefetch.h"

namespace corvessa::appimage {
namespace {

// The prefetch of the image being served: one per process.
Prefetch* prefetch = nullptr;

void open_file(fuse_req_t request, fuse_ino_t ino, fuse_file_info* fi) {
  // squashfuse's open replies, and the reply frees the request.
  auto* ll = static_cast<sqfs_ll*>(fuse_req_userdata(request));
  // Replying first lets the program go on while the inode is read again for the prefetch.
  sqfs_ll_op_open(request, ino, fi);
  sqfs_inode file;
  if (prefetch != nullptr && sqfs_ll_inode(ll, &file, ino) == SQFS_OK && S_ISREG(file.base.mode)) {
    prefetch->opened(ino, file);
  }
}

fuse_lowlevel_ops read_only_operations() {
  fuse_lowlevel_ops ops{};
  ops.getattr = sqfs_ll_op_getattr;
  ops.opendir = sqfs_ll_op_opendir;
  ops.releasedir = sqfs_ll_op_releasedir;
  ops.readdir = sqfs_ll_op_readdir;
  ops.lookup = sqfs_ll_op_lookup;
  ops.open = open_file;
  ops.create = sqfs_ll_op_create;
  ops.release = sqfs_ll_op_release;
  ops.read = sqfs_ll_op_read;
  ops.readlink = sqfs_ll_op_readlink;
  ops.listxattr = sqfs_ll_op_listxattr;
  ops.getxattr = sqfs_ll_op_getxattr;
  ops.forget = sqfs_ll_op_forget;
  ops.statfs = stfs_ll_op_statfs;
  return ops;
}

}  // namespace

struct Mount::State {
  std::string folder;
  sqfs_ll* ll = nullptr;
  sqfs_ll_chan channel{};
  std::unique_ptr<Prefetch> prefetch;
  std::thread server;

  // The order matters. The prefetch writes to the session and the server calls the prefetch, so
  // the prefetch's threads stop first, but the object goes only once the server is joined. The
  // session and `ll`, which both are used by the server, go last.
  ~State() {
    if (prefetch) prefetch->stop();
    if (channel.session != nullptr) {
      fuse_session_exit(channel.session);
      // Unmounting wakes the server out of its read of /dev/fuse.
      fuse_session_unmount(channel.session);
    }
    if (server.joinable()) server.join();
    appimage::prefetch = nullptr;
    prefetch.reset();
    if (channel.session != nullptr) fuse_session_destroy(channel.session);
    if (ll != nullptr) {
      sqfs_ll_destroy(ll);
      free(ll);
    }
  }
};

Mount::Mount(std::unique_ptr<State> state) : state_(std::move(state)) {}
Mount::~Mount() = default;

std::unique_ptr<Mount> Mount::create(const Image& image, const std::string& folder) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return nullptr;
  auto state = std::make_unique<State>();
  state->folder = folder;
  state->ll = open_image(image);
  if (state->ll == nullptr) return nullptr;
  static const char* const kArguments[] = {"corvessa", "-o", "ro,nodev,nosuid,subtype=corvessa",
                                           nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(kArguments));
  fuse_lowlevel_ops ops = read_only_operations();
  if (sqfs_ll_mount(&state->channel, folder.c_str(), &args, &ops, sizeof ops, state->ll) !=
      SQFS_OK) {
    // Keeps the destructor from unmounting or destroying a session that was not mounted.
    state->channel.session = nullptr;
    return nullptr;
  }
  // The program the image runs must not inherit the FUSE channel.
  const int fd = fuse_session_fd(state->channel.session);
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  fuse_session* session = state->channel.session;
  state->prefetch = std::make_unique<Prefetch>(session, state->ll->fs);
  // Set before the server starts, so its first open already finds it without a lock.
  prefetch = state->prefetch.get();
  // The thread gets the plain pointer because `state` is moved away below.
  state->server = std::thread([session] { fuse_session_loop(session); });
  return std::unique_ptr<Mount>(new Mount(std::move(state)));
}

}  // namespace corvessa::appimage
