/*
 * Unpacks the squashfs image at the end of a program file into a folder. extract opens the image,
 * walks its tree from the root and creates a folder, file or link for each matching entry. The
 * first failure ends the walk and is returned as text; what was written up to then stays on disk.
 */
#include "extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace corvessa::appimage {
namespace {

// 1 MiB, the largest part of a file held in memory at a time.
constexpr std::size_t kPiece = 1 << 20;

// sqfs_ll_destroy releases what the handle holds but not the structure, which needs its own free.
struct CloseImage {
  void operator()(sqfs_ll* ll) const {
    sqfs_ll_destroy(ll);
    free(ll);
  }
};

std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::expected<void, std::string> write_file(sqfs* fs, sqfs_inode& inode, const std::string& path,
                                            mode_t mode) {
  // O_EXCL makes an existing file an error instead of overwriting it. A read-only mode does not
  // hinder the writes below, as it applies to later opens; the umask still takes its bits away.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (fd < 0) return std::unexpected(failure("impossibile creare", path));
  std::vector<char> piece(kPiece);
  const auto size = static_cast<sqfs_off_t>(inode.xtra.reg.file_size);
  std::expected<void, std::string> result;
  for (sqfs_off_t at = 0; at < size && result;) {
    // A file of 2.5 MiB takes three rounds: 1048576, 1048576 and 524288 bytes. An empty file takes
    // none and is just created.
    sqfs_off_t n = std::min<sqfs_off_t>(static_cast<sqfs_off_t>(piece.size()), size - at);
    // n goes in as the wanted size and comes back as the bytes read. Zero is treated as damage,
    // since the loop would otherwise never advance.
    if (sqfs_read_range(fs, &inode, at, &n, piece.data()) != SQFS_OK || n <= 0) {
      result = std::unexpected("immagine danneggiata in " + path);
    } else if (::write(fd, piece.data(), static_cast<std::size_t>(n)) != n) {
      result = std::unexpected(failure("impossibile scrivere", path));
    }
    at += n;
  }
  // A delayed write error can first show up on close, but it must not replace an earlier, more
  // telling one.
  if (::close(fd) != 0 && result) result = std::unexpected(failure("impossibile scrivere", path));
  return result;
}

std::expected<void, std::string> write_link(sqfs* fs, sqfs_inode& inode, const std::string& path) {
  // One byte more than the stored length, for the terminating null that symlink needs.
  std::vector<char> target(inode.xtra.symlink_size + 1);
  std::size_t size = target.size();
  if (sqfs_readlink(fs, &inode, target.data(), &size) != SQFS_OK) {
    return std::unexpected("immagine danneggiata in " + path);
  }
  if (::symlink(target.data(), path.c_str()) != 0) {
    return std::unexpected(failure("impossibile creare", path));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> extract(const Image& image, const std::string& folder) {
  std::unique_ptr<sqfs_ll, CloseImage> ll(open_image(image));
  if (!ll) return std::unexpected("l'immagine in coda a " + image.file + " è danneggiata");
  sqfs* fs = &ll->fs;
  sqfs_traverse walk;
  if (sqfs_traverse_open(&walk, fs, sqfs_inode_root(fs)) != SQFS_OK) {
    return std::unexpected("l'immagine in coda a " + image.file + " è danneggiata");
  }
  std::expected<void, std::string> result;
  sqfs_err error = SQFS_OK;
  while (result && sqfs_traverse_next(&walk, &error)) {
    // The walk reports a folder a second time when it leaves it; the folder was already created on
    // the way in.
    if (walk.dir_end) continue;
    const std::string path = folder + "/" + walk.path;
    sqfs_inode inode;
    if (sqfs_inode_get(fs, &inode, sqfs_dentry_inode(&walk.entry)) != SQFS_OK) {
      result = std::unexpected("immagine danneggiata in " + path);
      break;
    }
    const mode_t mode = inode.base.mode;
    if (S_ISDIR(mode)) {
      if (::mkdir(path.c_str(), 0755) != 0) {
        result = std::unexpected(failure("impossibile creare", path));
      }
    } else if (S_ISREG(mode)) {
      result = write_file(fs, inode, path, mode);
    } else if (S_ISLNK(mode)) {
      result = write_link(fs, inode, path);
    }
  }
  // The walk also stops with false on an error, so the end of the loop alone does not mean that
  // the image was read completely.
  if (result && error != SQFS_OK) {
    result = std::unexpected("l'immagine in coda a " + image.file + " è danneggiata");
  }
  sqfs_traverse_close(&walk);
  return result;
}

}  // namespace corvessa::appimage
